/*
 * Plays numbered runs of the operator dialog against a simulated board and prints one result line
 * for each. A generator seeded from the run's number draws the image, the board's options, the
 * clicks and the way and moment of the end. These become timers queued before DoModal, whose event
 * loop fires them. Once it returns, the programmer's counters decide whether the board's flash
 * must equal the image; then the dialog is destroyed, and after it the board is stopped.
 */
#include "DialogSoak.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "BackplaneSim.h"
#include "FaultFiles.h"
#include "Programmer.h"
#include "QtMainDlg.h"

namespace {

// The position is the button's number everywhere below: BUTTON_SHORT, LATER and the test for 3
// (download) rely on this order.
const char* const BUTTONS[] = {"IDC_BTN_CONNECT", "IDC_BTN_RESET_CONNECT", "IDC_BTN_GET_VERSION",
                                "IDC_BTN_DOWNLOAD", "IDC_BTN_START_APPL", "IDC_BTN_EEPROM"};
const char* const BUTTON_SHORT[] = {"connect", "reset+con", "version", "download", "start", "eeprom"};

}  // namespace

int RunDialogSoak(int nFrom, int nTo, std::uint32_t nSeed, const std::string& strBinDir, std::FILE* pOut)
{
    const std::string strPath = "/tmp/qv_soak_dialog_" + std::to_string(getpid()) + ".hex";
    for (int n = nFrom; n < nTo; ++n) {
        // Seeding from the run's number lets run n be repeated alone with the same draws. They are
        // taken in sequence, so a draw added or moved changes the ones after it.
        std::mt19937 random(nSeed * 7919u + static_cast<std::uint32_t>(n));
        auto uniform = [&](int nLow, int nHigh) { return std::uniform_int_distribution<int>(nLow, nHigh)(random); };
        const SHexImage image = MakeImage(16 + uniform(0, 3000), static_cast<std::uint32_t>(random()));
        std::ofstream(strPath, std::ios::binary | std::ios::trunc) << image.strText;

        CSimOptions options;
        // At the line's real speed half the time, so that an end falls into a transfer.
        if (uniform(0, 1) == 0)
            options.m_nBaud = 115200;
        options.m_bNoise = uniform(0, 3) == 0;
        options.m_bSplit = uniform(0, 5) == 0;
        // One run in five has pages; of those, one in seven takes 100 ms a page and the rest 1 to
        // 90 ms.
        if (uniform(0, 4) == 0) {
            options.m_nPageSize = 64;
            options.m_nPageDelayMs = uniform(0, 6) == 0 ? 100 : uniform(1, 90);
        }
        CBackplaneSim sim(options, [](const std::string&) {});
        std::string strError;
        if (!sim.Start(strError)) {
            std::fprintf(pOut, "E backplane-sim: %s\n", strError.c_str());
            return 1;
        }

        // Must come before the dialog is made, or it would start with the closing flag its
        // predecessor left.
        g_bClosing = 0;  // one dialog per process in the tool; here the next one starts afresh
        auto pDlg = std::make_unique<CQtMainDlg>(nullptr, QString::fromStdString(sim.SlavePath()),
                                               QString::fromStdString(strBinDir + "/quorvane"));
        CQtMainDlg& dlg = *pDlg;
        // One run in six ends within 30 ms, the others anywhere up to 2.5 s.
        const int nExitAt = uniform(0, 5) == 0 ? uniform(0, 30) : uniform(0, 2500);
        const int nVia = uniform(0, 2);
        std::string strClicks;
        bool bDownloadClicked = false;

        // Timers wait for the event loop in DoModal. With the dialog as their context, those still
        // pending when it is destroyed never fire, so their references to this run's locals are
        // not used afterwards.
        QTimer::singleShot(0, &dlg, [&] {
            if (auto* pEdit = dlg.findChild<QLineEdit*>(QStringLiteral("IDC_EDIT_FLASH_FILE")))
                pEdit->setText(QString::fromStdString(strPath));
        });
        // First what an operator does first, connect; then, at random moments
        // up to the end, mostly downloads.
        static const int LATER[] = {3, 3, 3, 2, 4, 5, 0, 1};
        const int nFirstAt = uniform(0, 150);
        std::vector<std::pair<int, int>> clicks = {{uniform(0, 1), nFirstAt}};
        // The inner max keeps the range valid when the end comes early: nFirstAt 100 and nExitAt
        // 20 give 250 to 300, clicks due after the end.
        for (int nClick = uniform(0, 3); nClick > 0; --nClick)
            clicks.push_back({LATER[uniform(0, 7)], uniform(nFirstAt + 150, std::max(nFirstAt + 200, nExitAt))});
        for (const auto& [nButton, nAt] : clicks) {
            // nButton is copied because the loop's binding is gone when the timer fires; the other
            // captures outlive DoModal.
            QTimer::singleShot(nAt, &dlg, [&, nButton = nButton] {
                auto* pButton = dlg.findChild<QPushButton*>(QString::fromLatin1(BUTTONS[nButton]));
                // A disabled button is passed over and not listed, so clicks= shows the clicks
                // that were made, not those drawn.
                if (pButton && pButton->isEnabled()) {
                    strClicks += std::string(strClicks.empty() ? "" : ",") + BUTTON_SHORT[nButton];
                    bDownloadClicked = bDownloadClicked || nButton == 3;
                    pButton->click();
                }
            });
        }
        // Stays at the clock's zero point if the end timer never fires, which is reported as
        // close-ms=-1.
        std::chrono::steady_clock::time_point tpExit{};
        QTimer::singleShot(nExitAt, &dlg, [&] {
            tpExit = std::chrono::steady_clock::now();
            switch (nVia) {
            case 0:
                if (auto* pExit = dlg.findChild<QPushButton*>(QStringLiteral("IDOK")))
                    pExit->click();
                break;
            case 1: dlg.reject(); break;  // Escape
            default: dlg.close(); break;  // the close box
            }
        });

        dlg.DoModal();
        const auto tpClosed = std::chrono::steady_clock::now();
        CProgrammer& prog = dlg.Dlg().Programmer();
        // Read while the dialog still exists, as the programmer is reached through it.
        const int eState = prog.GetState();
        const int nStatus = prog.GetStatus();
        std::string strImage = "-";
        // A download that had finished when the dialog ended must have left the file's image.
        if (bDownloadClicked && nStatus == PROG_STATUS_READY && prog.GetLinesTotal() == image.nLines &&
            prog.GetLinesSent() == image.nLines)
        {
            const std::vector<std::uint8_t> dump = sim.FlashDump();
            std::size_t nFirstDiff = 0;
            // Stops at the shorter of the two, so a dump that is a true beginning of the file
            // reports its own size as the first difference.
            while (nFirstDiff < dump.size() && nFirstDiff < image.data.size() && dump[nFirstDiff] == image.data[nFirstDiff])
                ++nFirstDiff;
            strImage = dump == image.data ? "good"
                                          : "BAD(board " + std::to_string(dump.size()) + " bytes, file " +
                                                std::to_string(image.data.size()) + ", first difference at " +
                                                std::to_string(nFirstDiff) + ")";
        }
        // The dialog goes first, so the board is still running while the dialog is taken down.
        pDlg.reset();
        sim.Stop();
        // Counts from the end timer to here, so it includes the dialog's destruction and the
        // simulator's stop.
        const long long nCloseMs =
            tpExit == std::chrono::steady_clock::time_point{}
                ? -1
                : std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tpExit)
                      .count();
        (void)tpClosed;
        std::fprintf(pOut, "W %d exit-at=%d via=%s clicks=%s state=%d status=%d image=%s close-ms=%lld\n", n,
                     nExitAt, nVia == 0 ? "exit" : nVia == 1 ? "escape" : "close",
                     strClicks.empty() ? "-" : strClicks.c_str(), eState, nStatus, strImage.c_str(), nCloseMs);
        // Flushed per run, so finished lines survive if a later run brings the process down.
        std::fflush(pOut);
    }
    std::remove(strPath.c_str());
    return 0;
}
