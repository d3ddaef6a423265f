// The options dialog on its own, and the main window's "Options..." command
// around it.
#include "UiTestSupport.h"

#include "GuiWait.h"
#include "IniFile.h"
#include "ProcessThreads.h"
#include "RawListener.h"
#include "ReferenceTileKey.h"
#include "SourceImportDialog.h"
#include "TfrmOpt.h"
#include "TileLoadFailure.h"
#include "TileServerProcess.h"
#include "TileSource.h"
#include "UpDown.h"

#include <QAction>
#include <QDir>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QPixmap>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>

namespace tessaro::test {
namespace {

// Fixture for a TfrmOpt on its own, over an options file in a fresh sandbox that exists only once
// a test writes it.
class OptionsDialogTest : public ::testing::Test {
protected:
    // The constructor reads the options file, so tests that need stored values write the file
    // first and then build a dialog of their own.
    void SetUp() override { dialog = std::make_unique<TfrmOpt>(sandbox.file("Tessaro.ini"), messages, dialogs); }

    // Presses "Ok" with the dialog open, as a person would.
    void pressOk()
    {
        // Shown first, so that isVisible after Ok tells whether the dialog closed or stayed open.
        dialog->show();
        QTest::mouseClick(dialog->Button2, Qt::LeftButton);
    }
    std::string stored(const char* key) const
    {
        // Reads a [Main] key straight from the file; "<missing>" tells an absent key apart from an
        // empty value.
        return IniFile(sandbox.file("Tessaro.ini")).readString("Main", key, "<missing>");
    }

    Sandbox sandbox;
    RecordingMessages messages;
    ScriptedDialogs dialogs;
    // Declared last, so it is destroyed before the sandbox, messages and dialogs it was given.
    std::unique_ptr<TfrmOpt> dialog;
};

TEST_F(OptionsDialogTest, OpensWithItsControlsAndNoDefaultButton)
{
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Options"));
    // Two tabs: the default values and "Tile source".
    EXPECT_EQ(dialog->PageControl1->count(), 2);
    EXPECT_EQ(dialog->PageControl1->tabText(0), QStringLiteral("Default    "));
    EXPECT_EQ(dialog->PageControl1->currentIndex(), 0);
    EXPECT_TRUE(dialog->Edit2->isReadOnly());
    // The zoom spinner runs from 1 to 20.
    EXPECT_EQ(dialog->UpDown1->minimum(), 1);
    EXPECT_EQ(dialog->UpDown1->maximum(), 20);
    // Neither Ok nor Cancel is default or auto-default, which is why Enter presses no button in
    // EnterAndEscPressNoButton.
    EXPECT_FALSE(dialog->Button2->isDefault() || dialog->Button2->autoDefault());
    EXPECT_FALSE(dialog->Button3->isDefault() || dialog->Button3->autoDefault());
}

// One row of the stored-defaults table: the options file's bytes and the name, zoom text and path
// the first tab should open with.
struct StoredDefaultsCase {
    const char* what;
    const char* file; // nullptr: no options file
    const char* name;
    const char* zoom;
    const char* path; // "<home>": the user's home folder + "/duzivuvav"
};

// Names the case by its description in gtest output instead of its raw bytes.
void PrintTo(const StoredDefaultsCase& stored, std::ostream* out)
{
    *out << stored.what;
}

class OptionsStoredDefaultsTest : public OptionsDialogTest, public ::testing::WithParamInterface<StoredDefaultsCase> {};

TEST_P(OptionsStoredDefaultsTest, FirstTabOpensWithThem)
{
    const StoredDefaultsCase& stored = GetParam();
    // With file null nothing is written, so the dialog finds no options file at all.
    if (stored.file) WriteFileBytes(sandbox.file("Tessaro.ini"), stored.file);
    // A dialog of its own, because the fixture's dialog read the file before it was written.
    TfrmOpt fresh(sandbox.file("Tessaro.ini"), messages, dialogs);
    QString path = QString::fromLatin1(stored.path);
    // Expands "<home>" into the home folder plus the fixed folder name the dialog uses when no
    // psav is stored.
    path.replace(QStringLiteral("<home>"), QDir::homePath() + QStringLiteral("/duzivuvav"));
    EXPECT_EQ(fresh.Edit1->text(), QString::fromLatin1(stored.name));
    EXPECT_EQ(fresh.Edit2->text(), QString::fromLatin1(stored.zoom));
    // The spinner position matches the zoom text read as an integer, 3 for "3".
    EXPECT_EQ(fresh.UpDown1->position(), QString::fromLatin1(stored.zoom).toInt());
    EXPECT_EQ(fresh.Edit3->text(), path);
    EXPECT_TRUE(messages.shown.empty());
}

// "scale=big" is no number and "scale=25" lies above the spinner's 20, so both fall back to zoom
// 13, while a stored prjname is still taken; without prjname the name is "mypoject.tqp".
INSTANTIATE_TEST_SUITE_P(
    Options, OptionsStoredDefaultsTest,
    ::testing::Values(
        StoredDefaultsCase{"all three stored", "[Main]\nscale=3\npsav=/x\nprjname=y.tqp\n", "y.tqp", "3", "/x"},
        StoredDefaultsCase{"no options file", nullptr, "mypoject.tqp", "13", "<home>"},
        StoredDefaultsCase{"only the zoom stored", "[Main]\r\nscale=20\r\n", "mypoject.tqp", "20", "<home>"},
        StoredDefaultsCase{"a zoom that is no level", "[Main]\nscale=big\nprjname=y.tqp\n", "y.tqp", "13", "<home>"},
        StoredDefaultsCase{"a zoom beyond the spinner", "[Main]\nscale=25\n", "mypoject.tqp", "13", "<home>"}));

TEST_F(OptionsDialogTest, OkAfterChangingOnlyTheTileSourceKeepsTheStoredDefaults)
{
    const std::string folder = sandbox.file("maps");
    std::filesystem::create_directory(folder);
    // The folder is made first, so psav names a folder that already exists.
    WriteFileBytes(sandbox.file("Tessaro.ini"), "[Main]\r\nscale=7\r\npsav=" + folder + "\r\nprjname=Alps.tqp\r\n");
    TfrmOpt fresh(sandbox.file("Tessaro.ini"), messages, dialogs);
    // Only the tile-source tab is touched, yet Ok still writes the first tab's three keys, and
    // they keep the stored 7, the folder and Alps.tqp.
    fresh.PageControl1->setCurrentWidget(fresh.TileSourcePage);
    fresh.ThreadsSpin->setValue(5);
    fresh.show();

    QTest::mouseClick(fresh.Button2, Qt::LeftButton);

    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(fresh.result(), QDialog::Accepted);
    EXPECT_EQ(stored("scale"), "7");
    EXPECT_EQ(stored("psav"), folder);
    EXPECT_EQ(stored("prjname"), "Alps.tqp");
    EXPECT_EQ(stored("threads"), "5");
}

// A name as typed and the name Ok stores.
struct OkCase {
    const char* typedName;
    const char* storedName;
};

class OptionsOkTest : public OptionsDialogTest, public ::testing::WithParamInterface<OkCase> {};

TEST_P(OptionsOkTest, WritesTheThreeKeysAndCloses)
{
    // tilehost must survive untouched, and scale=4 must be replaced in place.
    WriteFileBytes(sandbox.file("Tessaro.ini"), "[Main]\r\ntilehost=http://127.0.0.1:9\r\nscale=4\r\n");
    const std::string folder = sandbox.file("maps/deeper");
    dialog->Edit1->setText(QString::fromLatin1(GetParam().typedName));
    dialog->Edit3->setText(QString::fromStdString(folder));
    // Two clicks up from the default 13 give 15, the scale the file then holds.
    QTest::mouseClick(dialog->UpDown1->upButton(), Qt::LeftButton);
    QTest::mouseClick(dialog->UpDown1->upButton(), Qt::LeftButton);

    pressOk();

    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->Edit1->text().toStdString(), GetParam().storedName);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // tilehost keeps its place, scale is rewritten where it stood, and psav and prjname follow;
    // the nested maps/deeper folder was created on the way.
    EXPECT_EQ(ReadFileBytes(sandbox.file("Tessaro.ini")), "[Main]\r\ntilehost=http://127.0.0.1:9\r\nscale=15\r\npsav=" +
                                                              folder + "\r\nprjname=" + GetParam().storedName + "\r\n");
}

// ".tqp" is added unless the name already ends in it in lower case: "Alps" gives "Alps.tqp",
// "Alps.tqp" stays, and "Area.TQP" becomes "Area.TQP.tqp".
INSTANTIATE_TEST_SUITE_P(ExtensionRule, OptionsOkTest,
                         ::testing::Values(OkCase{"Alps", "Alps.tqp"}, OkCase{"Alps.tqp", "Alps.tqp"},
                                           OkCase{"Area.TQP", "Area.TQP.tqp"}));

// One refusal: why Ok is turned down, the name and path typed, and the one message expected.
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
    // A plain file in the sandbox, so "<sandbox>/plainfile/maps" names a folder that cannot be
    // made beneath it.
    WriteFileBytes(sandbox.file("plainfile"), "not a folder");
    QString path = QString::fromLatin1(refusal.path);
    path.replace(QStringLiteral("<sandbox>"), QString::fromStdString(sandbox.path()));
    dialog->Edit1->setText(QString::fromLatin1(refusal.name));
    dialog->Edit3->setText(path);

    pressOk();

    // Exactly one message, the dialog stays open, and no options file is written.
    EXPECT_EQ(messages.shown, std::vector<Shown>{refusal.shown});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(FileExists(sandbox.file("Tessaro.ini")));
    // Only a refused name is checked: it stays in the field as typed, with no ".tqp" added.
    if (refusal.shown.title == QStringLiteral("Project Name Invalid")) {
        EXPECT_EQ(dialog->Edit1->text(), QString::fromLatin1(refusal.name));
    }
}

// Each row breaks exactly one rule. "No*pe" is refused while the path is still empty, so the name
// is checked before the path. The long name is 216 bytes, 220 with ".tqp", one more than the 219
// the message allows.
INSTANTIATE_TEST_SUITE_P(
    InOrder, OptionsRefusalTest,
    ::testing::Values(
        Refusal{"name refused before the path is looked at", "No*pe", "",
                Box(QStringLiteral("Project Name Invalid"),
                    QStringLiteral("The project name is invalid,please use another project name"))},
        Refusal{"empty path", "Alps", "",
                Box(QStringLiteral("Warnning"), QStringLiteral("The default save path should not be empaty"))},
        Refusal{"folder that cannot be made", "Alps", "<sandbox>/plainfile/maps",
                WarningDialog(QStringLiteral("Cannot create directory"))},
        Refusal{"empty name: \".tqp\" has no stem", "", "<sandbox>",
                Box(QStringLiteral("Project Name Invalid"),
                    QStringLiteral("The project name is invalid,please use another project name"))},
        Refusal{"\"..\" names the parent folder", "..", "<sandbox>",
                Box(QStringLiteral("Project Name Invalid"),
                    QStringLiteral("The project name is invalid,please use another project name"))},
        Refusal{"name too long for its temporary files",
                "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
                "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
                "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", // 216 bytes, 220 with ".tqp"
                "<sandbox>",
                Box(QStringLiteral("Project Name Invalid"),
                    QStringLiteral("The project name is too long,please use a name of at most 219 "
                                   "bytes"))}));

TEST_F(OptionsDialogTest, TabRunsThroughTheFieldsAndButtonsOnly)
{
    dialog->show();
    dialog->activateWindow();
    // Key clicks reach the focus widget only once the window is active, which qWaitForWindowActive
    // waits for.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    dialog->Edit1->setFocus();
    std::vector<QString> visited;
    // Six Tabs from Edit1 pass the five other stops and wrap back to Edit1; neither the tab bar
    // nor UpDown1 is among the stops.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // A missing focus widget is recorded as an empty name, so the comparison fails instead of
        // dereferencing null.
        visited.push_back(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
    }
    const std::vector<QString> expected = {"Edit2", "Edit3", "Button1", "Button3", "Button2", "Edit1"};
    EXPECT_EQ(visited, expected);
}

TEST_F(OptionsDialogTest, CancelWritesNothing)
{
    dialog->show();
    // A folder Ok would create; after Cancel it must not exist.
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
    // Neither Return nor Escape closes the dialog or writes the file, as no button is default.
    QTest::keyClick(dialog->Edit1, Qt::Key_Return);
    QTest::keyClick(dialog->Edit1, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(FileExists(sandbox.file("Tessaro.ini")));
}

TEST_F(OptionsDialogTest, CancelledFolderChooserEmptiesThePathAndOkThenRefuses)
{
    // No folder answer is queued, so the chooser is cancelled, and the path field is emptied
    // rather than kept.
    QTest::mouseClick(dialog->Button1, Qt::LeftButton);
    EXPECT_EQ(dialogs.folderTitles, std::vector<QString>{QStringLiteral("Select Path to Save")});
    EXPECT_TRUE(dialog->Edit3->text().isEmpty());
    // Ok then meets the empty path and shows the same warning as the "empty path" refusal.
    pressOk();
    EXPECT_EQ(messages.shown, std::vector<Shown>{Box(QStringLiteral("Warnning"),
                                                     QStringLiteral("The default save path should not be empaty"))});
}

// Saying nothing would leave the user believing the options were kept.
TEST_F(OptionsDialogTest, OptionsThatCannotBeSavedAreSaidAndTheDialogStaysOpen)
{
    WriteFileBytes(sandbox.file("plainfile"), "not a folder");
    // The options file's path runs through a plain file, so saving fails with the system's "Not a
    // directory".
    TfrmOpt unwritable(sandbox.file("plainfile/Tessaro.ini"), messages, dialogs);
    unwritable.Edit3->setText(QString::fromStdString(sandbox.path()));
    unwritable.show();
    QTest::mouseClick(unwritable.Button2, Qt::LeftButton);
    // The warning names the file and the system's reason after a colon.
    EXPECT_EQ(messages.shown, std::vector<Shown>{WarningDialog(QString::fromStdString(
                                  "The options could not be saved to " + sandbox.file("plainfile/Tessaro.ini") +
                                  ": Not a directory"))});
    EXPECT_TRUE(unwritable.isVisible());
    // A failed save leaves the dialog open and not accepted.
    EXPECT_NE(unwritable.result(), QDialog::Accepted);
}

// A line edit found by object name, and the label its warning quotes.
struct PastedLine {
    const char* field; // the object name of the line edit
    const char* label; // as the warning names it
};

void PrintTo(const PastedLine& pasted, std::ostream* out)
{
    *out << pasted.field;
}

class OptionsPastedLineTest : public OptionsDialogTest, public ::testing::WithParamInterface<PastedLine> {};

// A second line pasted into any field would become a key of its own in the
// options file ("site=" moves the area page elsewhere) or a header of every
// request: Ok names the field and writes nothing.
TEST_P(OptionsPastedLineTest, OkNamesTheFieldAndWritesNothing)
{
    const std::string before = "[Main]\r\nscale=4\r\n";
    WriteFileBytes(sandbox.file("Tessaro.ini"), before);
    dialog->Edit3->setText(QString::fromStdString(sandbox.file("maps")));
    // findChild finds the edit by object name, so each row puts the second line into a different
    // field.
    auto* edit = dialog->findChild<QLineEdit*>(QLatin1String(GetParam().field));
    ASSERT_NE(edit, nullptr);
    // Appending "x", CR LF and a key line gives the text a line break, as a pasted second line
    // would.
    edit->setText(edit->text() + QStringLiteral("x\r\nsite=http://elsewhere.example/"));
    ASSERT_TRUE(edit->text().contains(QLatin1Char('\n')));

    pressOk();

    EXPECT_EQ(messages.shown, std::vector<Shown>{WarningDialog(
                                  QStringLiteral("\"%1\" must not hold a line break or another control character")
                                      .arg(QLatin1String(GetParam().label)))});
    EXPECT_TRUE(dialog->isVisible());
    // The file keeps its bytes and the maps folder is not made, so the check comes before any
    // write or folder creation.
    EXPECT_EQ(ReadFileBytes(sandbox.file("Tessaro.ini")), before);
    EXPECT_FALSE(std::filesystem::exists(sandbox.file("maps")));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, OptionsPastedLineTest,
    ::testing::Values(PastedLine{"Edit1", "Default Project name"}, PastedLine{"Edit3", "Default path to save"},
                      PastedLine{"TileUrlEdit", "URL template"}, PastedLine{"SubdomainsEdit", "Sub-domains"},
                      PastedLine{"UserAgentEdit", "User-Agent"}, PastedLine{"RefererEdit", "Referer"}));

TEST_F(OptionsDialogTest, SpinnerStopsAtItsBounds)
{
    // Twelve clicks up from 13 would reach 25, but the spinner stops at 20.
    for (int i = 0; i < 12; ++i)
        QTest::mouseClick(dialog->UpDown1->upButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->Edit2->text(), QStringLiteral("20"));
    // Twenty-five clicks down stop at 1.
    for (int i = 0; i < 25; ++i)
        QTest::mouseClick(dialog->UpDown1->downButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->Edit2->text(), QStringLiteral("1"));
}

// --- The "Tile source" tab ---------------------------------------------------

const char kStoredTileSource[] = "[Main]\r\n"
                                 "scale=3\r\n"
                                 "tileurl=https://{s}.tiles.example.com/{z}/{x}/{y}.png\r\n"
                                 "subdomains=a,b,c\r\n"
                                 "useragent=Harbour survey (ops@example.org)\r\n"
                                 "referer=https://example.org/maps\r\n"
                                 "threads=4\r\n"
                                 "maxrate=2.5\r\n"
                                 "retries=7\r\n"
                                 "proxy=http://proxy.example.org:3128\r\n"
                                 "refreshdays=90\r\n";

TEST_F(OptionsDialogTest, TileSourceTabOpensWithTheStoredValues)
{
    WriteFileBytes(sandbox.file("Tessaro.ini"), kStoredTileSource);
    TfrmOpt fresh(sandbox.file("Tessaro.ini"), messages, dialogs);
    // ASSERT, so the index checks below never run on a dialog with fewer tabs.
    ASSERT_EQ(fresh.PageControl1->count(), 2);
    EXPECT_EQ(fresh.PageControl1->tabText(1), QStringLiteral("Tile source"));
    EXPECT_EQ(fresh.PageControl1->widget(1), fresh.TileSourcePage);
    EXPECT_EQ(fresh.TileUrlEdit->text(), QStringLiteral("https://{s}.tiles.example.com/{z}/{x}/{y}.png"));
    EXPECT_EQ(fresh.SubdomainsEdit->text(), QStringLiteral("a,b,c"));
    EXPECT_EQ(fresh.UserAgentEdit->text(), QStringLiteral("Harbour survey (ops@example.org)"));
    EXPECT_EQ(fresh.RefererEdit->text(), QStringLiteral("https://example.org/maps"));
    EXPECT_EQ(fresh.ThreadsSpin->value(), 4);
    EXPECT_DOUBLE_EQ(fresh.RateSpin->value(), 2.5);
    EXPECT_EQ(fresh.RetriesSpin->value(), 7);
    EXPECT_EQ(fresh.ProxyEdit->text(), QStringLiteral("http://proxy.example.org:3128"));
    EXPECT_EQ(fresh.RefreshSpin->value(), 90);
    // The first tab opens with the file's values too.
    EXPECT_EQ(fresh.Edit2->text(), QStringLiteral("3"));
}

TEST_F(OptionsDialogTest, TileSourceTabWithoutStoredValuesShowsTheDefaults)
{
    // With no options file: an empty template, the user agent shown only as placeholder text,
    // threads at kMostThreads, rate 0 and refresh 0.
    EXPECT_TRUE(dialog->TileUrlEdit->text().isEmpty());
    EXPECT_EQ(dialog->UserAgentEdit->placeholderText(), QString::fromLatin1(kDefaultUserAgent));
    EXPECT_EQ(dialog->ThreadsSpin->value(), TileSource::kMostThreads);
    EXPECT_EQ(dialog->RetriesSpin->value(), TileSource::kDefaultRetries);
    EXPECT_EQ(dialog->RateSpin->value(), 0.0);
    EXPECT_EQ(dialog->ThreadsSpin->minimum(), 1);
    // Threads run from 1 to 26, retries from 0 to 10 and refresh days up to 36500.
    EXPECT_EQ(dialog->ThreadsSpin->maximum(), 26);
    EXPECT_EQ(dialog->RetriesSpin->minimum(), 0);
    EXPECT_EQ(dialog->RetriesSpin->maximum(), 10);
    EXPECT_EQ(dialog->RateSpin->minimum(), 0.0);
    EXPECT_TRUE(dialog->ProxyEdit->text().isEmpty());
    EXPECT_EQ(dialog->RefreshSpin->value(), 0);
    EXPECT_EQ(dialog->RefreshSpin->maximum(), 36500);
}

TEST_F(OptionsDialogTest, EveryTileSourceFieldIsNamedByItsLabelAndThePlaceholdersAreListed)
{
    const std::set<QWidget*> fields = {dialog->TileUrlEdit, dialog->SubdomainsEdit, dialog->UserAgentEdit,
                                       dialog->RefererEdit, dialog->ThreadsSpin,    dialog->RateSpin,
                                       dialog->RetriesSpin, dialog->ProxyEdit,      dialog->RefreshSpin};
    std::set<QWidget*> named;
    QString texts;
    // A label with a buddy names a field; every label's text is gathered, so the placeholder list
    // may sit in any caption.
    for (QLabel* label : dialog->TileSourcePage->findChildren<QLabel*>()) {
        if (label->buddy()) {
            EXPECT_FALSE(label->text().isEmpty());
            named.insert(label->buddy());
        }
        texts += label->text() + QLatin1Char('\n');
    }
    // The named fields are exactly the nine, each under a non-empty label.
    EXPECT_EQ(named, fields);
    for (const char* placeholder :
         {"{t}", "{q}", "{z}", "{z-1}", "{x}", "{y}", "{-y}", "{bbox}", "{bbox4326}", "{s}", "{switch:a,b,c}"})
        EXPECT_TRUE(texts.contains(QLatin1String(placeholder))) << placeholder;
}

TEST_F(OptionsDialogTest, TabRunsThroughTheTileSourceFieldsTestAndTheButtons)
{
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    dialog->Edit1->setFocus();
    // The tab bar takes no focus, so the keyboard turns the page.
    QTest::keyClick(dialog->Edit1, Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(dialog->PageControl1->currentWidget(), dialog->TileSourcePage);
    dialog->TileUrlEdit->setFocus();
    std::vector<QString> visited;
    // Thirteen Tabs from TileUrlEdit pass the twelve other stops and wrap back to it.
    for (int i = 0; i < 13; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
    }
    const std::vector<QString> expected = {
        "SubdomainsEdit", "UserAgentEdit", "RefererEdit",  "ThreadsSpin", "RateSpin", "RetriesSpin", "ProxyEdit",
        "RefreshSpin",    "TestButton",    "ImportButton", "Button3",     "Button2",  "TileUrlEdit"};
    EXPECT_EQ(visited, expected);
}

TEST_F(OptionsDialogTest, OkWritesTheTileSourceKeysAndLeavesTheOtherLines)
{
    // A comment line, a [Main] threads=12 and an [Other] section with its own threads key show
    // which lines an Ok rewrites.
    WriteFileBytes(sandbox.file("Tessaro.ini"),
                   "; kept\r\n[Main]\r\ntilehost=http://127.0.0.1:9\r\nthreads=12\r\n[Other]\r\nthreads=2\r\n");
    TfrmOpt fresh(sandbox.file("Tessaro.ini"), messages, dialogs);
    fresh.Edit3->setText(QString::fromStdString(sandbox.path()));
    fresh.TileUrlEdit->setText(QStringLiteral("http://tiles.example.org/tms/{z}/{x}/{-y}.jpg"));
    fresh.SubdomainsEdit->setText(QStringLiteral("x,y"));
    fresh.UserAgentEdit->setText(QStringLiteral("Survey/1.0 (me@example.org)"));
    fresh.RefererEdit->setText(QStringLiteral("http://example.org/"));
    fresh.ThreadsSpin->setValue(3);
    fresh.RateSpin->setValue(1.5);
    fresh.RetriesSpin->setValue(0);
    // The spaces around the proxy are trimmed when it is stored.
    fresh.ProxyEdit->setText(QStringLiteral(" socks5h://127.0.0.1:1080 "));
    fresh.RefreshSpin->setValue(30);
    fresh.show();

    QTest::mouseClick(fresh.Button2, Qt::LeftButton);

    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(fresh.result(), QDialog::Accepted);
    // ReadTileSource parses the file back, so each value is checked as it is read again.
    const TileSource stored = ReadTileSource(sandbox.file("Tessaro.ini"));
    EXPECT_EQ(stored.urlTemplate, "http://tiles.example.org/tms/{z}/{x}/{-y}.jpg");
    EXPECT_EQ(stored.subdomains, "x,y");
    EXPECT_EQ(stored.userAgent, "Survey/1.0 (me@example.org)");
    EXPECT_EQ(stored.referer, "http://example.org/");
    EXPECT_EQ(stored.threads, 3);
    // 1.5 is exact in binary, so plain equality holds.
    EXPECT_EQ(stored.maxRate, 1.5);
    EXPECT_EQ(stored.retries, 0);
    EXPECT_EQ(stored.proxy, "socks5h://127.0.0.1:1080");
    EXPECT_EQ(stored.refreshDays, 30);
    // The first tab's three keys first, as always; the lines around stay, and
    // the other section's key of the same name is not touched.
    const std::string bytes = ReadFileBytes(sandbox.file("Tessaro.ini"));
    // rfind(..., 0) == 0 checks that the bytes begin with this text: threads is rewritten where it
    // stood, scale 13 and mypoject.tqp are the dialog's defaults, and any other keys come after
    // prjname.
    EXPECT_EQ(bytes.rfind("; kept\r\n[Main]\r\ntilehost=http://127.0.0.1:9\r\nthreads=3\r\nscale=13\r\npsav=" +
                              sandbox.path() + "\r\nprjname=mypoject.tqp\r\n",
                          0),
              0u)
        << bytes;
    // From [Other] to the end there is only its own line, so nothing was added to or changed in
    // that section.
    EXPECT_EQ(bytes.substr(bytes.find("[Other]")), "[Other]\r\nthreads=2\r\n") << bytes;
}

// Each parameter is a URL template that Ok refuses.
class OptionsBadTemplateTest : public OptionsDialogTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(OptionsBadTemplateTest, OkShowsTheProblemAndWritesNothing)
{
    const std::string before = "[Main]\r\nscale=4\r\n";
    WriteFileBytes(sandbox.file("Tessaro.ini"), before);
    const std::string folder = sandbox.file("maps");
    dialog->Edit3->setText(QString::fromStdString(folder));
    dialog->TileUrlEdit->setText(QString::fromLatin1(GetParam()));
    dialog->ThreadsSpin->setValue(2);

    pressOk();

    // The expected text comes from problemWith, with an empty second argument, so the test follows
    // its wording; ASSERT stops a case it finds nothing wrong with.
    const std::string problem = TileUrlTemplate::problemWith(GetParam(), "");
    ASSERT_FALSE(problem.empty());
    EXPECT_EQ(messages.shown, std::vector<Shown>{WarningDialog(QString::fromStdString(problem))});
    EXPECT_TRUE(dialog->isVisible());
    // Ok turns to the tile-source tab, where the template field is.
    EXPECT_EQ(dialog->PageControl1->currentWidget(), dialog->TileSourcePage);
    EXPECT_EQ(ReadFileBytes(sandbox.file("Tessaro.ini")), before);
    // Neither the file nor the save folder is touched.
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// The templates: an unknown {zoom}, {s} while the sub-domain argument is empty, one without a
// scheme, and one with no tile placeholder at all.
INSTANTIATE_TEST_SUITE_P(Templates, OptionsBadTemplateTest,
                         ::testing::Values("http://tiles.example.com/{zoom}/{x}/{y}.png",
                                           "http://{s}.tiles.example.com/{z}/{x}/{y}.png",
                                           "tiles.example.com/{z}/{x}/{y}.png", "http://tiles.example.com/world.png"));

// "Test" fetches one tile from the local tile service.
class OptionsTestButtonTest : public OptionsDialogTest {
protected:
    // A dialog whose "Test" asks for the tile under the Eiffel Tower at zoom
    // 12, on the options file as it stands.
    void openDialog()
    {
        // The fourth argument is the point "Test" fetches; the dialog is rebuilt here, so it reads
        // the options file as the test wrote it.
        dialog = std::make_unique<TfrmOpt>(sandbox.file("Tessaro.ini"), messages, dialogs, point);
        dialog->show();
        dialog->PageControl1->setCurrentWidget(dialog->TileSourcePage);
    }

    // Presses "Test" and waits for its outcome. The button is off until then.
    void pressTest()
    {
        QTest::mouseClick(dialog->TestButton, Qt::LeftButton);
        // The fetch is still running when the click returns, so the button is off until it ends.
        EXPECT_FALSE(dialog->TestButton->isEnabled());
        // WaitUntil polls testing() for up to 30 seconds and lets Qt process events between polls,
        // since the result arrives through the event loop.
        ASSERT_TRUE(WaitUntil([&] { return !dialog->testing(); }, std::chrono::seconds(30), LetQtWork));
        EXPECT_TRUE(dialog->TestButton->isEnabled());
    }

    // A fetched tile is shown as TestTile's pixmap; a null pixmap means no tile was shown.
    bool tileShown() const { return !dialog->TestTile->pixmap().isNull(); }

    // Zoom 12, then latitude and longitude in degrees.
    const TilePoint point{12, 48.8584, 2.2945};
};

// One form of template to test, as stored and as typed.
struct TestForm {
    const char* what;
    const char* storedUrl;  // `tileurl` in the file; "<host>" is the service's address
    const char* typedUrl;   // typed into the tab, not saved
    const char* subdomains; // typed into the tab
};

void PrintTo(const TestForm& form, std::ostream* out)
{
    *out << form.what;
}

class OptionsTestFormTest : public OptionsTestButtonTest, public ::testing::WithParamInterface<TestForm> {};

TEST_P(OptionsTestFormTest, ShowsTheTileAndTheAddressAsked)
{
    TileServerProcess server;
    // Puts the service's address in place of "<host>": "<host>/quadkey/{q}.jpeg" becomes the host
    // followed by "/quadkey/{q}.jpeg".
    auto withHost = [&](const char* text) {
        QString url = QString::fromLatin1(text);
        return url.replace(QStringLiteral("<host>"), QString::fromStdString(server.host())).toStdString();
    };
    // The file also holds "subdomains=never", which only the stored form would use; what is typed
    // is what gets tested.
    const std::string stored = "[Main]\r\ntilehost=" + server.host() + "\r\ntileurl=" + withHost(GetParam().storedUrl) +
                               "\r\nsubdomains=never\r\n";
    WriteFileBytes(sandbox.file("Tessaro.ini"), stored);
    openDialog();
    dialog->TileUrlEdit->setText(QString::fromStdString(withHost(GetParam().typedUrl)));
    dialog->SubdomainsEdit->setText(QString::fromLatin1(GetParam().subdomains));

    pressTest();

    ASSERT_TRUE(tileShown()) << dialog->TestResult->text().toStdString();
    // The tile arrives at 256 by 256 pixels.
    EXPECT_EQ(dialog->TestTile->pixmap().size(), QSize(256, 256));
    // The service was asked once, for the tile under the point, in the form
    // typed; the tab names the address.
    const std::string url = TileUrlTemplate(withHost(GetParam().typedUrl), GetParam().subdomains, server.host())
                                .url(point.zoom, TileAt(point.zoom, point.latitude, point.longitude));
    EXPECT_EQ(dialog->TestResult->text().toStdString(), url);
    const std::vector<RequestRecord> asked = server.requests();
    ASSERT_EQ(asked.size(), 1u);
    // The service records only the request target, so the host is put in front to compare whole
    // addresses.
    EXPECT_EQ(server.host() + asked[0].target, url);
    EXPECT_EQ(asked[0].status, 200);
    // Tested, not saved.
    EXPECT_EQ(ReadFileBytes(sandbox.file("Tessaro.ini")), stored);
    EXPECT_TRUE(messages.shown.empty());
}

// An emptied template tests the default form on tilehost, not the stored "<host>/never/{t}"; in
// the last case the {switch:...} list is used and "ignored" in the sub-domain field is not.
INSTANTIATE_TEST_SUITE_P(
    Forms, OptionsTestFormTest,
    ::testing::Values(TestForm{"the host form typed over a stored template", "http://127.0.0.1:9/{z}/{x}/{y}.jpg",
                               "<host>/kh?v=14&t={t}", ""},
                      TestForm{"an emptied template: the default form on tilehost", "<host>/never/{t}", "", ""},
                      TestForm{"xyz", "", "<host>/xyz/{z}/{x}/{y}.jpg", ""},
                      TestForm{"tms, rows from the south", "", "<host>/tms/{z}/{x}/{-y}.jpg", ""},
                      TestForm{"quadkey", "", "<host>/quadkey/{q}.jpeg", ""},
                      TestForm{"sub-domains from the list", "", "<host>/{s}/xyz/{z}/{x}/{y}.jpg", "a,b,c"},
                      TestForm{"sub-domains in the template", "", "<host>/{switch:one,two}/kh?v=14&t={t}", "ignored"}));

// "Import..." fills the tab from a definition the user names and a layer the
// user takes; the other fields stay, "Test" fetches through it and "Ok"
// writes it.
TEST_F(OptionsTestButtonTest, ImportFillsTheFieldsFromTheChosenLayer)
{
    // Proxy variables are cleared, so the fetches go straight to the local service.
    ClearProxyEnvironment();
    TileServerProcess server;
    openDialog();
    dialog->Edit3->setText(QString::fromStdString(sandbox.path()));
    dialog->UserAgentEdit->setText(QStringLiteral("Old/1.0"));
    dialog->ThreadsSpin->setValue(3);
    // The capabilities document the local service serves, typed into the location dialog.
    const QString capabilities = QString::fromStdString(server.host() + "/wmts/1.0.0/WMTSCapabilities.xml");
    QStringList rows;
    QString unsupported;
    // The choice opens only once the capabilities have been fetched, while
    // the window keeps its events flowing: looked for at each turn of a loop,
    // never waited for inside one.
    QTimer lookForChoice;
    // Polls every 10 ms while the event loop runs, since the layer choice opens only once the
    // capabilities have arrived.
    lookForChoice.setInterval(10);
    QObject::connect(&lookForChoice, &QTimer::timeout, [&] {
        // activeModalWidget is the layer choice only once it has opened; until then each tick
        // returns and waits for the next.
        auto* choice = qobject_cast<LayerChoiceDialog*>(QApplication::activeModalWidget());
        if (!choice) return;
        // Stopped before Ok, so the handler runs for one choice dialog only; isActive is checked
        // false afterwards.
        lookForChoice.stop();
        for (int row = 0; row < choice->LayerList->count(); ++row)
            rows << choice->LayerList->item(row)->text();
        unsupported = choice->UnsupportedNote->text();
        // Row 1 is the second listed layer, "The Earth (earth-padded)".
        choice->LayerList->setCurrentRow(1);
        QTest::mouseClick(choice->OkButton, Qt::LeftButton);
    });
    // ModalResponder runs the lambda when an ImportLocationDialog opens modally; answered() later
    // tells whether it ran.
    const auto located = ModalResponder::when<ImportLocationDialog>([&](ImportLocationDialog* where) {
        where->LocationEdit->setText(capabilities);
        // The timer is started just before Ok, since the fetch and the layer choice follow that
        // click.
        lookForChoice.start();
        QTest::mouseClick(where->OkButton, Qt::LeftButton);
    });
    // The import's modal dialogs run and close inside this click.
    QTest::mouseClick(dialog->ImportButton, Qt::LeftButton);
    ASSERT_TRUE(ModalResponder::answered(located));
    EXPECT_FALSE(lookForChoice.isActive());

    EXPECT_EQ(rows, (QStringList{QStringLiteral("The Earth (earth)"), QStringLiteral("The Earth (earth-padded)"),
                                 QStringLiteral("The Earth (earth-kvp)")}));
    // A layer without a tile matrix set is listed as not supported, not offered as a row.
    EXPECT_TRUE(unsupported.startsWith(QStringLiteral("Not supported:\nearth-geographic: no tile matrix set")))
        << unsupported.toStdString();
    QString matrices;
    // Builds "00,01,...,18", the two-digit matrix names for zooms 0 to 18.
    for (int zoom = 0; zoom <= 18; ++zoom)
        matrices += (zoom ? QStringLiteral(",") : QString()) + QString::asprintf("%02d", zoom);
    // {matrix:...} maps each zoom to the listed matrix name, and the path gives row {y} before
    // column {x}.
    const QString imported = QString::fromStdString(server.host()) +
                             QStringLiteral("/wmts/rest/default/GoogleMapsCompatible-padded/{matrix:") + matrices +
                             QStringLiteral("}/{y}/{x}.jpg");
    EXPECT_EQ(dialog->TileUrlEdit->text(), imported);
    // Import sets the user agent from the layer, empty here, while threads keep the 3 typed
    // before.
    EXPECT_EQ(dialog->UserAgentEdit->text(), QString());
    EXPECT_EQ(dialog->ThreadsSpin->value(), 3);
    // The result line names the imported layer with its zoom range and its bounds in degrees.
    EXPECT_EQ(
        dialog->TestResult->text(),
        QStringLiteral("Imported earth-padded: zoom 0 to 18, west -180, south -85.0511, east 180, north 85.0511"));
    EXPECT_TRUE(messages.shown.empty());

    // The imported template fetches a tile, and Ok then writes it to the file.
    pressTest();
    EXPECT_TRUE(tileShown()) << dialog->TestResult->text().toStdString();
    QTest::mouseClick(dialog->Button2, Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(QString::fromStdString(stored("tileurl")), imported);
    EXPECT_EQ(stored("threads"), "3");
}

TEST_F(OptionsTestButtonTest, ImportOfAHostileDocumentSaysWhereAndChangesNothing)
{
    const std::string path = sandbox.file("connections.xml");
    // The DOCTYPE declares an entity and a name attribute uses it; import refuses any document
    // that declares entities.
    WriteFileBytes(path,
                   "<?xml version=\"1.0\"?>\n<!DOCTYPE qgsXYZTilesConnections [\n"
                   "  <!ENTITY secret SYSTEM \"file:///etc/passwd\">\n]>\n<qgsXYZTilesConnections>"
                   "<xyztiles name=\"&secret;\" url=\"http://x.example/{z}/{x}/{y}\"/></qgsXYZTilesConnections>\n");
    openDialog();
    dialog->TileUrlEdit->setText(QStringLiteral("https://tiles.example.com/{z}/{x}/{y}.jpg"));
    // The location dialog's Browse button asks for a file, answered with this path.
    dialogs.fileAnswers.push_back(QString::fromStdString(path));
    const auto located = ModalResponder::when<ImportLocationDialog>([&](ImportLocationDialog* where) {
        QTest::mouseClick(where->BrowseButton, Qt::LeftButton);
        QTest::mouseClick(where->OkButton, Qt::LeftButton);
    });
    QTest::mouseClick(dialog->ImportButton, Qt::LeftButton);
    ASSERT_TRUE(ModalResponder::answered(located));
    EXPECT_EQ(messages.shown, std::vector<Shown>{WarningDialog(QString::fromStdString(
                                  path + ", line 3: declares entities, which an imported document may not"))});
    // The refused import leaves the typed template as it was.
    EXPECT_EQ(dialog->TileUrlEdit->text(), QStringLiteral("https://tiles.example.com/{z}/{x}/{y}.jpg"));
}

TEST_F(OptionsTestButtonTest, WithoutAPointTestsTheTileAtLatitudeZeroLongitudeZeroZoomOne)
{
    TileServerProcess server;
    WriteFileBytes(sandbox.file("Tessaro.ini"), "[Main]\r\ntilehost=" + server.host() + "\r\n");
    // Built without a point, so "Test" uses zoom 1 at latitude 0 and longitude 0.
    dialog = std::make_unique<TfrmOpt>(sandbox.file("Tessaro.ini"), messages, dialogs);
    dialog->show();
    pressTest();
    EXPECT_TRUE(tileShown());
    // With no template typed, the default form on tilehost is used: "/kh?v=14&t=" followed by the
    // key MakeTileKey(1, 0, 0) gives.
    EXPECT_EQ(dialog->TestResult->text().toStdString(), server.host() + "/kh?v=14&t=" + MakeTileKey(1, 0, 0));
}

// Two ways a test fetch can fail.
enum class Unreachable { NotFound, ClosedPort };

void PrintTo(Unreachable service, std::ostream* out)
{
    *out << (service == Unreachable::NotFound ? "a service that answers 404" : "a closed port");
}

class OptionsTestFailureTest : public OptionsTestButtonTest, public ::testing::WithParamInterface<Unreachable> {};

TEST_P(OptionsTestFailureTest, NamesTheServiceAndWhatWentWrong)
{
    // The 404 case runs a service with fault "404"; the closed-port case needs no service, only a
    // loopback port where nothing listens.
    std::unique_ptr<TileServerProcess> server;
    std::string host;
    if (GetParam() == Unreachable::NotFound) {
        TileServerOptions options;
        options.fault = "404";
        server = std::make_unique<TileServerProcess>(options);
        host = server->host();
    } else {
        const int port = ClosedLoopbackPort();
        // A port of zero or less means none was found, and the case stops.
        ASSERT_GT(port, 0);
        host = "http://127.0.0.1:" + std::to_string(port);
    }
    openDialog();
    dialog->TileUrlEdit->setText(QString::fromStdString(host + "/kh?v=14&t={t}"));

    pressTest();

    EXPECT_FALSE(tileShown());
    const std::string text = dialog->TestResult->text().toStdString();
    // The text must begin with TileLoadFailureText for the host and ": ", and more must follow:
    // the probe's reason.
    const std::string prefix = TileLoadFailureText(host) + ": ";
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    EXPECT_GT(text.size(), prefix.size()) << "the probe's reason follows";
    if (GetParam() == Unreachable::NotFound) {
        // For the 404 service the status code appears in the reason.
        EXPECT_NE(text.find("404"), std::string::npos) << text;
    }
    EXPECT_TRUE(messages.shown.empty());
}

// The name generator gives readable case names in place of indices.
INSTANTIATE_TEST_SUITE_P(Services, OptionsTestFailureTest,
                         ::testing::Values(Unreachable::NotFound, Unreachable::ClosedPort),
                         [](const ::testing::TestParamInfo<Unreachable>& service) {
                             return service.param == Unreachable::NotFound ? "NotFound" : "ClosedPort";
                         });

TEST_F(OptionsTestButtonTest, ATemplateWithAProblemShowsItAndFetchesNothing)
{
    TileServerProcess server;
    openDialog();
    // {key} is not a placeholder the template accepts, so the check fails before any request.
    dialog->TileUrlEdit->setText(QString::fromStdString(server.host() + "/kh?v=14&t={key}"));

    QTest::mouseClick(dialog->TestButton, Qt::LeftButton);

    // testing() is already false after the click, since no fetch was started; the service counts
    // no requests.
    EXPECT_FALSE(dialog->testing());
    EXPECT_TRUE(dialog->TestButton->isEnabled());
    EXPECT_FALSE(tileShown());
    EXPECT_EQ(dialog->TestResult->text().toStdString(),
              TileUrlTemplate::problemWith(server.host() + "/kh?v=14&t={key}", ""));
    EXPECT_EQ(server.stats().requests, 0);
}

// Seen by a listener that parses nothing: a two-line User-Agent must not
// add a header or a second request line; a clean one sends one request line
// with the program's own headers.
TEST_F(OptionsTestButtonTest, ATwoLineUserAgentSendsNothingAndACleanOneOneRequest)
{
    // RawListener keeps the bytes as received, so an extra header or request line would show.
    RawListener listener;
    openDialog();
    dialog->TileUrlEdit->setText(QString::fromStdString(listener.host() + "/kh?v=14&t={t}"));
    // The user agent holds CR LF pairs that, if sent, would add a header and a second request.
    dialog->UserAgentEdit->setText(
        QStringLiteral("Agent\r\nX-Smuggled: 1\r\n\r\nGET /second HTTP/1.1\r\nHost: elsewhere"));

    QTest::mouseClick(dialog->TestButton, Qt::LeftButton);

    EXPECT_FALSE(dialog->testing());
    // The text quotes the field's label, and nothing has reached the listener.
    EXPECT_EQ(dialog->TestResult->text(),
              QStringLiteral("\"User-Agent\" must not hold a line break or another control character"));
    EXPECT_TRUE(listener.received().empty());

    dialog->UserAgentEdit->setText(QStringLiteral("Agent/1.0"));
    pressTest();
    // pressTest ends with the fetch, and the listener's bytes are then waited for on their own.
    ASSERT_TRUE(WaitUntil([&] { return !listener.received().empty(); }, std::chrono::seconds(30), LetQtWork));
    EXPECT_EQ(listener.requestLines().size(), 1u);
    // Header names are compared in lower case, and each one must be among these four.
    const std::set<std::string> allowed = {"host", "user-agent", "accept", "referer"};
    for (const std::string& name : listener.headerNames())
        EXPECT_EQ(allowed.count(name), 1u) << name;
}

TEST_F(OptionsTestButtonTest, ClosingTheDialogDuringATestEndsTheTestWithIt)
{
    TileServerOptions options;
    // "hang" holds the connection open without answering, so the test is still running when Cancel
    // is pressed.
    options.fault = "hang";
    TileServerProcess server(options);
    openDialog();
    dialog->TileUrlEdit->setText(QString::fromStdString(server.host() + "/kh?v=14&t={t}"));
    // Counted before the test starts its thread, to compare with after the dialog is gone.
    const int threadsBefore = ProcessThreadCount();
    QTest::mouseClick(dialog->TestButton, Qt::LeftButton);
    // Waits until the service holds one open connection, so Cancel comes in the middle of the
    // fetch.
    ASSERT_TRUE(WaitUntil([&] { return server.stats().open == 1; }, std::chrono::seconds(20), LetQtWork));
    // The dialog answers while the tile is being asked for.
    EXPECT_TRUE(dialog->testing());
    QTest::mouseClick(dialog->Button3, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());

    // Destroying the dialog ends the test's thread and gives up its request.
    dialog.reset();

    // The test's thread has ended with the dialog, its request given up.
    // Threads of Qt's and libcurl's own may take a moment to go, so wait
    // for the count instead of reading it once.
    EXPECT_TRUE(WaitUntil([&] { return ProcessThreadCount() <= threadsBefore; }, std::chrono::seconds(5), LetQtWork))
        << ProcessThreadCount() << " threads, " << threadsBefore << " before the test";
    // The service sees its connection closed.
    EXPECT_TRUE(WaitUntil([&] { return server.stats().open == 0; }, std::chrono::seconds(5), LetQtWork));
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
    // Both the zoom field and its spinner must be usable when the dialog opens from the command.
    bool enabled = false;
    // ModalResponder answers the TfrmOpt the command opens modally; trigger returns once it has
    // closed.
    auto answered = ModalResponder::when<TfrmOpt>([&](TfrmOpt* dialog) {
        enabled = dialog->Edit2->isEnabled() && dialog->UpDown1->isEnabled();
        QTest::mouseClick(dialog->Button3, Qt::LeftButton);
    });

    // SetDownloadDirectory1 is the action behind "Options...".
    w.SetDownloadDirectory1->trigger();

    EXPECT_TRUE(ModalResponder::answered(answered));
    EXPECT_TRUE(enabled);
    // Cancel still rereads the file, so the typed values give way to the stored ones.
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
        // One click down from the default 13 gives 12.
        QTest::mouseClick(dialog->UpDown1->downButton(), Qt::LeftButton);
        QTest::mouseClick(dialog->Button2, Qt::LeftButton);
    });

    w.SetDownloadDirectory1->trigger();

    EXPECT_TRUE(ModalResponder::answered(answered));
    // Ok added ".tqp" to "Fresh", and the main window shows the stored name.
    EXPECT_EQ(w.Edit7->text(), QStringLiteral("Fresh.tqp"));
    EXPECT_EQ(w.Edit8->text(), folder);
    EXPECT_EQ(w.Edit6->text(), QStringLiteral("12"));
    EXPECT_EQ(w.UpDown1->position(), 12);
}

TEST_F(OptionsCommandTest, ReopenedDialogShowsTheValuesJustSaved)
{
    TfrmTQP& w = open();
    auto first = ModalResponder::when<TfrmOpt>([&](TfrmOpt* dialog) {
        dialog->Edit1->setText(QStringLiteral("Fresh"));
        dialog->Edit3->setText(QString::fromStdString(sandbox.path()));
        QTest::mouseClick(dialog->Button2, Qt::LeftButton);
    });
    w.SetDownloadDirectory1->trigger();
    ASSERT_TRUE(ModalResponder::answered(first));

    QString shownName;
    auto second = ModalResponder::when<TfrmOpt>([&](TfrmOpt* dialog) {
        shownName = dialog->Edit1->text();
        // Closed without Ok or Cancel; the main window still shows the name the first Ok saved.
        dialog->close();
    });
    w.SetDownloadDirectory1->trigger();
    EXPECT_TRUE(ModalResponder::answered(second));
    EXPECT_EQ(shownName, QStringLiteral("Fresh.tqp"));
    EXPECT_EQ(w.Edit7->text(), QStringLiteral("Fresh.tqp"));
}

// An area typed into the main window and the point its dialog should test.
struct AreaCase {
    const char* what;
    const char* top;
    const char* bottom;
    const char* left;
    const char* right;
    const char* zoom;
    TilePoint expected;
};

void PrintTo(const AreaCase& area, std::ostream* out)
{
    *out << area.what;
}

class OptionsTestPointTest : public OptionsCommandTest, public ::testing::WithParamInterface<AreaCase> {};

TEST_P(OptionsTestPointTest, TheDialogTestsTheTileUnderTheMiddleOfTheArea)
{
    const AreaCase& area = GetParam();
    TfrmTQP& w = open();
    w.Edit3->setText(QString::fromLatin1(area.top));
    w.Edit1->setText(QString::fromLatin1(area.bottom));
    w.Edit2->setText(QString::fromLatin1(area.left));
    w.Edit4->setText(QString::fromLatin1(area.right));
    w.Edit6->setText(QString::fromLatin1(area.zoom));
    // Start values no case expects, so a point left unset fails the checks.
    TilePoint seen{-1, -1, -1};
    auto answered = ModalResponder::when<TfrmOpt>([&](TfrmOpt* dialog) {
        // testPoint returns the point the dialog was given.
        seen = dialog->testPoint();
        dialog->reject();
    });

    w.SetDownloadDirectory1->trigger();

    ASSERT_TRUE(ModalResponder::answered(answered));
    EXPECT_EQ(seen.zoom, area.expected.zoom);
    EXPECT_DOUBLE_EQ(seen.latitude, area.expected.latitude);
    EXPECT_DOUBLE_EQ(seen.longitude, area.expected.longitude);
}

// The point is the area's middle: (48.9 + 48.8) / 2 = 48.85 and (2.2 + 2.5) / 2 = 2.35. The zoom
// is kept within 1 to 20, so 25 gives 20 and 0 gives 1. An empty field or a lone "-" gives zoom 1
// at 0, 0.
INSTANTIATE_TEST_SUITE_P(
    Areas, OptionsTestPointTest,
    ::testing::Values(AreaCase{"an area", "48.9", "48.8", "2.2", "2.5", "14", TilePoint{14, 48.85, 2.35}},
                      AreaCase{"zoom above 20", "10", "-10", "-20", "40", "25", TilePoint{20, 0, 10}},
                      AreaCase{"zoom below 1", "10", "0.5", "1", "2", "0", TilePoint{1, 5.25, 1.5}},
                      AreaCase{"an empty field", "", "48.8", "2.2", "2.5", "14", TilePoint{1, 0, 0}},
                      AreaCase{"a lone minus", "48.9", "48.8", "-", "2.5", "14", TilePoint{1, 0, 0}}));

TEST_F(OptionsCommandTest, BadStoredScaleIsReportedAndTheRestNotReplaced)
{
    // There at start-up, so that the window keeps its options beside the
    // program; the bad value comes later.
    WriteFileBytes(optionsFile(), "[Main]\r\n");
    TfrmTQP& w = open();
    // Rewritten after the window opened, so only the command meets the bad scale.
    WriteFileBytes(optionsFile(), "[Main]\r\nscale=big\r\npsav=/stored\r\nprjname=Stored.tqp\r\n");
    w.Edit7->setText(QStringLiteral("Typed.tqp"));
    // The dialog is rejected at once; the check is on what the window does afterwards.
    auto answered = ModalResponder::when<TfrmOpt>([](TfrmOpt* dialog) { dialog->reject(); });

    w.SetDownloadDirectory1->trigger();

    EXPECT_TRUE(ModalResponder::answered(answered));
    // One box titled "Tessaro" names the bad value, and the typed project name is not replaced by
    // the stored Stored.tqp.
    EXPECT_EQ(messages.shown,
              std::vector<Shown>{Box(QStringLiteral("Tessaro"), QStringLiteral("'big' is not a valid integer value"))});
    EXPECT_EQ(w.Edit7->text(), QStringLiteral("Typed.tqp"));
}

} // namespace
} // namespace tessaro::test
