// The "..." buttons: a file chooser for their path field, HEX files first,
// starting in the folder of the path the field holds.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

#include "MainDlg.h"

namespace {

// The folder of the path, or of the nearest folder above it that exists; a
// relative path counts from the working directory, as a download opens it.
QString StartFolder(const QString& strPath, const QString& strFallback)
{
    QString strFolder = strPath.trimmed().isEmpty() ? strFallback : QFileInfo(strPath.trimmed()).absolutePath();
    while (!QFileInfo(strFolder).isDir()) {
        const QString strUp = QFileInfo(strFolder).absolutePath();
        if (strUp == strFolder)
            return QDir::homePath();
        strFolder = strUp;
    }
    return strFolder;
}

}  // namespace

void CMainDlg::OnBnClickedBrowseFlash()
{
    BrowseFor(*m_editFlashFile);
}

void CMainDlg::OnBnClickedBrowseEeprom()
{
    BrowseFor(*m_editEepromFile);
}

void CMainDlg::BrowseFor(QLineEdit& edit)
{
    const QString strPath = edit.text().trimmed();
    const QString strFolder = StartFolder(strPath, QFileInfo(m_strFlashPath).absolutePath());
    const QString strFile = QFileInfo(strPath).isFile() ? QFileInfo(strPath).absoluteFilePath() : QString();
    const QString strChosen = m_fileChooser ? m_fileChooser(this, strFolder, strFile) : QString();
    if (!strChosen.isEmpty())
        edit.setText(QDir::toNativeSeparators(strChosen));
}

QString CMainDlg::ChooseHexFile(QWidget* pParent, const QString& strFolder, const QString& strFile)
{
    QFileDialog chooser(pParent, QStringLiteral("Choose a HEX file"));
    chooser.setObjectName(QStringLiteral("IDD_FILE_CHOOSER"));
    // Qt's own chooser: the same on every desktop, and one that a test can
    // find like any other dialog.
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setNameFilters({QStringLiteral("HEX files (*.hex *.HEX)"), QStringLiteral("All files (*)")});
    chooser.setDirectory(strFolder);
    if (!strFile.isEmpty())
        chooser.selectFile(strFile);
    // Modal: the dialog's refresh, the serial events and the engine's calls
    // go on meanwhile in its event loop.
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty())
        return QString();
    return chooser.selectedFiles().front();
}
