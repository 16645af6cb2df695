#include "ui/CExportDlg.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/ShellOpen.h"
#include "proxy/ProxyTextParser.h"
#include "tests/support/QtApp.h"
#include "tests/support/TempDir.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

class ExportDlgGui : public ::testing::Test {
protected:
    ExportDlgGui() {
        QtApp();
        m_settings.SaveFilePath = m_dir.File("out/proxy.txt");
        Add("1.2.3.4:3128", 1, StatusGood, 350);
        Add("5.6.7.8:80", 3, StatusGood, 120);
        Add("9.9.9.9:8080", -1, StatusBad, -2);
    }

    void Add(const char* address, int32_t anonymity, int32_t status, int32_t delay) {
        auto item = std::make_unique<ProxyItem>();
        item->SetAddress(address);
        item->m_anonymity = anonymity;
        item->m_status = status;
        item->m_delay = delay;
        item->m_country = 222;
        m_list.Append(std::move(item));
    }

    std::unique_ptr<CExportDlg> Open() {
        return std::make_unique<CExportDlg>(m_store, ExportDialogLogic::Services{m_messages, m_fileDialog, m_shell},
                                            ExportDialogLogic::ExportAll(m_list), "2026-12-07 10:30:00");
    }

    // On the indicator: a check box only takes clicks on its box and text, not on the rest of its cell.
    static void Click(QAbstractButton* button) {
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    }
    static QString Preview(const CExportDlg& dialog) { return dialog.Preview()->toPlainText(); }

    TempDir m_dir;
    AppSettings m_settings;
    SettingsStore m_store{m_settings, m_dir.Path()};
    platform::ScriptedMessageBox m_messages;
    platform::ScriptedFileDialog m_fileDialog;
    platform::RecordingShellOpen m_shell;
    ProxyList m_list;
};

TEST_F(ExportDlgGui, PreviewFollowsTheBoxes) {
    auto dialog = Open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export Lists"));
    EXPECT_EQ(dialog->OptionBox(CExportDlg::Level1)->text(), QStringLiteral("level 1"));
    EXPECT_TRUE(Preview(*dialog).startsWith(QStringLiteral("Checked by Tarvelo\n2026-12-07 10:30:00\nTimeout: 30s\n")));
    EXPECT_TRUE(Preview(*dialog).contains(
        QStringLiteral("[High Anonymous / Level1 Proxies (1)]\n1.2.3.4:3128  \tUS  \t350ms\n")));
    EXPECT_EQ(dialog->TotalEdit()->text(), QStringLiteral("2"));
    EXPECT_TRUE(dialog->TotalEdit()->isReadOnly());

    Click(dialog->OptionBox(CExportDlg::Speed));
    EXPECT_TRUE(Preview(*dialog).contains(QStringLiteral("1.2.3.4:3128  \tUS\n")));
    Click(dialog->OptionBox(CExportDlg::Country));
    Click(dialog->OptionBox(CExportDlg::Timeout));
    Click(dialog->OptionBox(CExportDlg::NoTitle));
    Click(dialog->OptionBox(CExportDlg::Level2));
    EXPECT_EQ(Preview(*dialog), QStringLiteral("1.2.3.4:3128\n5.6.7.8:80\n9.9.9.9:8080\n"));
    EXPECT_EQ(dialog->TotalEdit()->text(), QStringLiteral("3"));
}

TEST_F(ExportDlgGui, PasswordsOnlyWhileTheBoxIsTickedAndNeverKept) {
    ProxyTextParser::LoadProxies(m_list, "socks5://user:secret@4.4.4.4:1080", true);
    m_list[3]->m_anonymity = 1;
    m_list[3]->m_status = StatusGood;
    auto dialog = Open();
    EXPECT_FALSE(dialog->OptionBox(CExportDlg::IncludePasswords)->isChecked());
    EXPECT_TRUE(Preview(*dialog).contains(QStringLiteral("socks5://4.4.4.4:1080")));
    EXPECT_FALSE(Preview(*dialog).contains(QStringLiteral("secret")));
    Click(dialog->OptionBox(CExportDlg::IncludePasswords));
    EXPECT_TRUE(Preview(*dialog).contains(QStringLiteral("socks5://user:secret@4.4.4.4:1080")));
    Click(dialog->ExitButton());
    EXPECT_FALSE(Open()->OptionBox(CExportDlg::IncludePasswords)->isChecked());
}

TEST_F(ExportDlgGui, SaveWritesThePreviewAsEditedAndOpensTheFile) {
    auto dialog = Open();
    dialog->show();
    Click(dialog->OptionBox(CExportDlg::NoTitle));
    dialog->Preview()->setPlainText(QStringLiteral("10.0.0.1:3128\nmy own note\n"));
    Click(dialog->SaveButton());
    EXPECT_TRUE(m_messages.m_shown.empty());
    EXPECT_EQ(m_dir.Read("out/proxy.txt"), "10.0.0.1:3128\r\nmy own note\r\n");
    EXPECT_EQ(m_shell.m_opened, std::vector<std::string>{m_settings.SaveFilePath});
    EXPECT_TRUE(dialog->isVisible());
    // Save keeps the options too.
    AppSettings reloaded;
    SettingsStore(reloaded, m_dir.Path()).LoadSettings("/p/");
    EXPECT_EQ(reloaded.SaveNoTitle, 1);
}

TEST_F(ExportDlgGui, SaveOnADesktopThatCannotOpenTheFileStillWritesItAndSaysWhereItIs) {
    m_shell.m_opens = false;
    auto dialog = Open();
    dialog->show();
    Click(dialog->SaveButton());
    EXPECT_NE(m_dir.Read("out/proxy.txt").find("Checked by Tarvelo\r\n"), std::string::npos);
    ASSERT_EQ(m_messages.m_shown.size(), 1u);
    EXPECT_NE(m_messages.m_shown[0].find(m_settings.SaveFilePath), std::string::npos) << m_messages.m_shown[0];
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(ExportDlgGui, SaveRefusesAnEmptyPreviewOrAPathWithoutAFolder) {
    auto dialog = Open();
    dialog->Preview()->clear();
    Click(dialog->SaveButton());
    dialog->Preview()->setPlainText(QStringLiteral("x"));
    dialog->PathEdit()->setText(QStringLiteral("proxy.txt"));
    Click(dialog->SaveButton());
    EXPECT_EQ(m_messages.m_shown, (std::vector<std::string>{"Please input the proper text for the output settings.",
                                                            "Please select the proper folder for the result file."}));
    EXPECT_TRUE(m_shell.m_opened.empty());
}

TEST_F(ExportDlgGui, BrowsePutsProxyTxtInTheChosenFolder) {
    auto dialog = Open();
    m_fileDialog.m_folder = std::nullopt;
    Click(dialog->BrowseButton());
    EXPECT_EQ(dialog->PathEdit()->text().toStdString(), m_settings.SaveFilePath);
    m_fileDialog.m_folder = "/home/user/lists";
    Click(dialog->BrowseButton());
    EXPECT_EQ(dialog->PathEdit()->text(), QStringLiteral("/home/user/lists/proxy.txt"));
    m_fileDialog.m_folder = "";
    Click(dialog->BrowseButton());
    EXPECT_EQ(m_messages.m_shown, std::vector<std::string>{"Please select the proper folder for the result file."});
    EXPECT_EQ(m_fileDialog.m_titles.front(), "Please select the output folder");
    // The chooser opens at the folder of the path shown then.
    EXPECT_EQ(m_fileDialog.m_startFolders,
              (std::vector<std::string>{m_dir.File("out/"), m_dir.File("out/"), "/home/user/lists/"}));
}

TEST_F(ExportDlgGui, ExitAndEscapeKeepTheOptions) {
    auto dialog = Open();
    dialog->show();
    Click(dialog->OptionBox(CExportDlg::Unchecked));
    dialog->PathEdit()->setText(QStringLiteral("/srv/lists/p.txt"));
    Click(dialog->ExitButton());
    EXPECT_FALSE(dialog->isVisible());
    AppSettings reloaded;
    SettingsStore(reloaded, m_dir.Path()).LoadSettings("/p/");
    EXPECT_EQ(reloaded.SaveUnchecked, 1);
    EXPECT_EQ(reloaded.SaveFilePath, "/srv/lists/p.txt");

    auto again = Open();
    again->show();
    EXPECT_TRUE(again->OptionBox(CExportDlg::Unchecked)->isChecked());
    Click(again->OptionBox(CExportDlg::Country));
    QTest::keyClick(again.get(), Qt::Key_Escape);
    EXPECT_FALSE(again->isVisible());
    SettingsStore(reloaded, m_dir.Path()).LoadSettings("/p/");
    EXPECT_EQ(reloaded.SaveCountry, 0);
}

// Ctrl+A in "Save as", a new path typed over it and Enter: the path changes, the export text does not,
// and Save writes that text to the new path. From a control that takes no typing, Ctrl+A selects the preview.
TEST_F(ExportDlgGui, CtrlASelectsTheFocusedFieldAndTypingNeverReachesThePreview) {
    auto dialog = Open();
    dialog->show();
    QApplication::setActiveWindow(dialog.get());
    const QString before = Preview(*dialog);
    dialog->PathEdit()->setFocus();
    QTest::keyClick(dialog->PathEdit(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(dialog->PathEdit()->hasSelectedText());
    const QString typed = QString::fromStdString(m_dir.File("new.txt"));
    QTest::keyClicks(QApplication::focusWidget(), typed);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(dialog->PathEdit()->text(), typed);
    EXPECT_EQ(Preview(*dialog), before);
    EXPECT_EQ(QString::fromStdString(m_dir.Read("new.txt")).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
              before);

    dialog->Preview()->moveCursor(QTextCursor::Start);
    QTest::keyClick(dialog->OptionBox(CExportDlg::Speed), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(dialog->Preview()->textCursor().selectedText().size(), before.size());
}

} // namespace
