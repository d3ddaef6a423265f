// The options dialog on its own, and the main window's "Options..." command
// around it.
#include "UiTestSupport.h"

#include "IniFile.h"
#include "TfrmOpt.h"
#include "UpDown.h"

#include <QAction>
#include <QDir>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <filesystem>

namespace tessaro::test {
namespace {

class OptionsDialogTest : public ::testing::Test {
protected:
    void SetUp() override { dialog = std::make_unique<TfrmOpt>(sandbox.file("Tessaro.ini"), messages, dialogs); }

    // Presses "Ok" with the dialog open, as a person would.
    void pressOk()
    {
        dialog->show();
        QTest::mouseClick(dialog->Button2, Qt::LeftButton);
    }
    std::string stored(const char* key) const
    {
        return IniFile(sandbox.file("Tessaro.ini")).readString("Main", key, "<missing>");
    }

    Sandbox sandbox;
    RecordingMessages messages;
    ScriptedDialogs dialogs;
    std::unique_ptr<TfrmOpt> dialog;
};

TEST_F(OptionsDialogTest, OpensWithItsOwnInitialValues)
{
    WriteFileBytes(sandbox.file("Tessaro.ini"), "[Main]\nscale=3\npsav=/x\nprjname=y.tqp\n");
    TfrmOpt fresh(sandbox.file("Tessaro.ini"), messages, dialogs);
    EXPECT_EQ(fresh.windowTitle(), QStringLiteral("Options"));
    EXPECT_EQ(fresh.PageControl1->count(), 1);
    EXPECT_EQ(fresh.PageControl1->tabText(0), QStringLiteral("Default    "));
    EXPECT_EQ(fresh.Edit1->text(), QStringLiteral("mypoject.tqp"));
    EXPECT_EQ(fresh.Edit2->text(), QStringLiteral("13"));
    EXPECT_TRUE(fresh.Edit2->isReadOnly());
    EXPECT_EQ(fresh.Edit3->text(), QDir::homePath() + QStringLiteral("/duzivuvav"));
    EXPECT_EQ(fresh.UpDown1->minimum(), 1);
    EXPECT_EQ(fresh.UpDown1->maximum(), 20);
    EXPECT_FALSE(fresh.Button2->isDefault() || fresh.Button2->autoDefault());
    EXPECT_FALSE(fresh.Button3->isDefault() || fresh.Button3->autoDefault());
}

struct OkCase {
    const char* typedName;
    const char* storedName;
};

class OptionsOkTest : public OptionsDialogTest, public ::testing::WithParamInterface<OkCase> {};

TEST_P(OptionsOkTest, WritesTheThreeKeysAndCloses)
{
    WriteFileBytes(sandbox.file("Tessaro.ini"), "[Main]\r\ntilehost=http://127.0.0.1:9\r\nscale=4\r\n");
    const std::string folder = sandbox.file("maps/deeper");
    dialog->Edit1->setText(QString::fromLatin1(GetParam().typedName));
    dialog->Edit3->setText(QString::fromStdString(folder));
    QTest::mouseClick(dialog->UpDown1->upButton(), Qt::LeftButton);
    QTest::mouseClick(dialog->UpDown1->upButton(), Qt::LeftButton);

    pressOk();

    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->Edit1->text().toStdString(), GetParam().storedName);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(ReadFileBytes(sandbox.file("Tessaro.ini")), "[Main]\r\ntilehost=http://127.0.0.1:9\r\nscale=15\r\npsav=" +
                                                              folder + "\r\nprjname=" + GetParam().storedName + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(ExtensionRule, OptionsOkTest,
                         ::testing::Values(OkCase{"Alps", "Alps.tqp"}, OkCase{"Alps.tqp", "Alps.tqp"},
                                           OkCase{"Area.TQP", "Area.TQP.tqp"}, OkCase{"", ".tqp"}));

struct Refusal {
    const char* what;
    const char* name;
    const char* path; // "<sandbox>" is replaced by the sandbox folder
    Shown shown;
};

void PrintTo(const Refusal& refusal, std::ostream* out)
{
    *out << refusal.what;
}

class OptionsRefusalTest : public OptionsDialogTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(OptionsRefusalTest, KeepsTheDialogOpenAndWritesNothing)
{
    const Refusal& refusal = GetParam();
    WriteFileBytes(sandbox.file("plainfile"), "not a folder");
    QString path = QString::fromLatin1(refusal.path);
    path.replace(QStringLiteral("<sandbox>"), QString::fromStdString(sandbox.path()));
    dialog->Edit1->setText(QString::fromLatin1(refusal.name));
    dialog->Edit3->setText(path);

    pressOk();

    EXPECT_EQ(messages.shown, std::vector<Shown>{refusal.shown});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(FileExists(sandbox.file("Tessaro.ini")));
    if (refusal.shown.title == QStringLiteral("Project Name Invalid")) {
        EXPECT_EQ(dialog->Edit1->text(), QString::fromLatin1(refusal.name));
    }
}

INSTANTIATE_TEST_SUITE_P(
    InOrder, OptionsRefusalTest,
    ::testing::Values(Refusal{"name refused before the path is looked at", "No*pe", "",
                              Box(QStringLiteral("Project Name Invalid"),
                                  QStringLiteral("The project name is invalid,please use another project name"))},
                      Refusal{"empty path", "Alps", "",
                              Box(QStringLiteral("Warnning"),
                                  QStringLiteral("The default save path should not be empaty"))},
                      Refusal{"folder that cannot be made", "Alps", "<sandbox>/plainfile/maps",
                              WarningDialog(QStringLiteral("Cannot create directory"))}));

TEST_F(OptionsDialogTest, TabRunsThroughTheFieldsAndButtonsOnly)
{
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    dialog->Edit1->setFocus();
    std::vector<QString> visited;
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
    }
    const std::vector<QString> expected = {"Edit2", "Edit3", "Button1", "Button3", "Button2", "Edit1"};
    EXPECT_EQ(visited, expected);
}

TEST_F(OptionsDialogTest, CancelWritesNothing)
{
    dialog->show();
    dialog->Edit3->setText(QString::fromStdString(sandbox.file("never")));
    QTest::mouseClick(dialog->Button3, Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(FileExists(sandbox.file("Tessaro.ini")));
    EXPECT_FALSE(FileExists(sandbox.file("never")));
}

TEST_F(OptionsDialogTest, EnterAndEscPressNoButton)
{
    dialog->show();
    QTest::keyClick(dialog->Edit1, Qt::Key_Return);
    QTest::keyClick(dialog->Edit1, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(FileExists(sandbox.file("Tessaro.ini")));
}

TEST_F(OptionsDialogTest, CancelledFolderChooserEmptiesThePathAndOkThenRefuses)
{
    QTest::mouseClick(dialog->Button1, Qt::LeftButton);
    EXPECT_EQ(dialogs.folderTitles, std::vector<QString>{QStringLiteral("Select Path to Save")});
    EXPECT_TRUE(dialog->Edit3->text().isEmpty());
    pressOk();
    EXPECT_EQ(messages.shown, std::vector<Shown>{Box(QStringLiteral("Warnning"),
                                                     QStringLiteral("The default save path should not be empaty"))});
}

TEST_F(OptionsDialogTest, UnwritableOptionsFileClosesTheDialogWithoutAMessage)
{
    WriteFileBytes(sandbox.file("plainfile"), "not a folder");
    TfrmOpt unwritable(sandbox.file("plainfile/Tessaro.ini"), messages, dialogs);
    unwritable.Edit3->setText(QString::fromStdString(sandbox.path()));
    unwritable.show();
    QTest::mouseClick(unwritable.Button2, Qt::LeftButton);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(unwritable.result(), QDialog::Accepted);
}

TEST_F(OptionsDialogTest, SpinnerStopsAtItsBounds)
{
    for (int i = 0; i < 12; ++i)
        QTest::mouseClick(dialog->UpDown1->upButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->Edit2->text(), QStringLiteral("20"));
    for (int i = 0; i < 25; ++i)
        QTest::mouseClick(dialog->UpDown1->downButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->Edit2->text(), QStringLiteral("1"));
}

// The main window's "Options..." command: the dialog is modal, and the
// options file is read again however it was closed.
class OptionsCommandTest : public MainWindowTest {};

TEST_F(OptionsCommandTest, CancelResetsTheFieldsToTheStoredDefaults)
{
    WriteFileBytes(optionsFile(), "[Main]\r\nscale=8\r\npsav=/stored\r\nprjname=Stored.tqp\r\n");
    TfrmTQP& w = open();
    w.Edit7->setText(QStringLiteral("Typed.tqp"));
    w.Edit8->setText(QStringLiteral("/typed"));
    w.Edit6->setText(QStringLiteral("19"));
    bool enabled = false;
    auto answered = ModalResponder::when<TfrmOpt>([&](TfrmOpt* dialog) {
        enabled = dialog->Edit2->isEnabled() && dialog->UpDown1->isEnabled();
        QTest::mouseClick(dialog->Button3, Qt::LeftButton);
    });

    w.SetDownloadDirectory1->trigger();

    EXPECT_TRUE(*answered);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(w.Edit7->text(), QStringLiteral("Stored.tqp"));
    EXPECT_EQ(w.Edit8->text(), QStringLiteral("/stored"));
    EXPECT_EQ(w.Edit6->text(), QStringLiteral("8"));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(OptionsCommandTest, OkShowsTheNewDefaultsInTheMainWindow)
{
    TfrmTQP& w = open();
    const QString folder = QString::fromStdString(sandbox.file("projects"));
    auto answered = ModalResponder::when<TfrmOpt>([&](TfrmOpt* dialog) {
        dialog->Edit1->setText(QStringLiteral("Fresh"));
        dialog->Edit3->setText(folder);
        QTest::mouseClick(dialog->UpDown1->downButton(), Qt::LeftButton);
        QTest::mouseClick(dialog->Button2, Qt::LeftButton);
    });

    w.SetDownloadDirectory1->trigger();

    EXPECT_TRUE(*answered);
    EXPECT_EQ(w.Edit7->text(), QStringLiteral("Fresh.tqp"));
    EXPECT_EQ(w.Edit8->text(), folder);
    EXPECT_EQ(w.Edit6->text(), QStringLiteral("12"));
    EXPECT_EQ(w.UpDown1->position(), 12);
}

TEST_F(OptionsCommandTest, ReopenedDialogShowsItsInitialValuesAgain)
{
    TfrmTQP& w = open();
    auto first = ModalResponder::when<TfrmOpt>([&](TfrmOpt* dialog) {
        dialog->Edit1->setText(QStringLiteral("Fresh"));
        dialog->Edit3->setText(QString::fromStdString(sandbox.path()));
        QTest::mouseClick(dialog->Button2, Qt::LeftButton);
    });
    w.SetDownloadDirectory1->trigger();
    ASSERT_TRUE(*first);

    QString shownName;
    auto second = ModalResponder::when<TfrmOpt>([&](TfrmOpt* dialog) {
        shownName = dialog->Edit1->text();
        dialog->close();
    });
    w.SetDownloadDirectory1->trigger();
    EXPECT_TRUE(*second);
    EXPECT_EQ(shownName, QStringLiteral("mypoject.tqp"));
    EXPECT_EQ(w.Edit7->text(), QStringLiteral("Fresh.tqp"));
}

TEST_F(OptionsCommandTest, BadStoredScaleIsReportedAndTheRestNotReplaced)
{
    // There at start-up, so that the window keeps its options beside the
    // program; the bad value comes later.
    WriteFileBytes(optionsFile(), "[Main]\r\n");
    TfrmTQP& w = open();
    WriteFileBytes(optionsFile(), "[Main]\r\nscale=big\r\npsav=/stored\r\nprjname=Stored.tqp\r\n");
    w.Edit7->setText(QStringLiteral("Typed.tqp"));
    auto answered = ModalResponder::when<TfrmOpt>([](TfrmOpt* dialog) { dialog->reject(); });

    w.SetDownloadDirectory1->trigger();

    EXPECT_TRUE(*answered);
    EXPECT_EQ(messages.shown,
              std::vector<Shown>{Box(QStringLiteral("Tessaro"), QStringLiteral("'big' is not a valid integer value"))});
    EXPECT_EQ(w.Edit7->text(), QStringLiteral("Typed.tqp"));
}

} // namespace
} // namespace tessaro::test
