// Qt's file chooser for the "..." buttons: HEX files first, in the folder the
// rules start it in (MainDlgBrowse.cpp).
#include <QFileDialog>

#include "QtMainDlg.h"

QString CQtMainDlg::ChooseHexFile(QWidget* pParent, const QString& strFolder, const QString& strFile)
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
