// The coordinate fields: the key filter while typing and the range check on
// leaving a field, driven by real key events.
#include "UiTestSupport.h"

#include <QTest>

namespace tessaro::test {
namespace {

// Any name other than the first three gives Edit4.
CoordinateEdit* field(TfrmTQP& window, const std::string& name)
{
    if (name == "Edit3") return window.Edit3;
    if (name == "Edit1") return window.Edit1;
    if (name == "Edit2") return window.Edit2;
    return window.Edit4;
}

struct Typing {
    const char* what;
    const char* before; // the field's text before typing, all of it selected when `selectAll`
    bool selectAll;
    const char* typed; // one key per character; "\r" is Enter, "\b" backspace
    const char* after;
};

// gtest prints a parameter with this, so a failing case shows its description instead of raw
// bytes.
void PrintTo(const Typing& typing, std::ostream* out)
{
    *out << typing.what;
}

// As the rows show, the filter refuses a second point or minus, blanks, letters (E too, so no
// exponent), Enter and Escape, but keeps backspace and a minus after digits. A point or minus is
// refused even when the selection it would replace holds the only one.
const Typing kTyping[] = {
    {"second point discarded", "", false, "12.5.", "12.5"},
    {"blanks discarded", "", false, " 1 2 ", "12"},
    {"letters discarded", "", false, "a1bE", "1"},
    {"Enter discarded", "4", false, "\r", "4"},
    {"Escape discarded", "4", false, "\x1b", "4"},
    {"second minus discarded", "", false, "--1", "-1"},
    {"minus after digits kept", "", false, "12-", "12-"},
    {"minus after a minus anywhere discarded", "", false, "-1-", "-1"},
    {"backspace kept", "12", false, "\b", "1"},
    {"point refused even over a selected point", "1.5", true, ".", "1.5"},
    {"minus refused even over a selected minus", "-3", true, "-", "-3"},
    {"digit replaces the selection", "1.5", true, "7", "7"},
};

// Field names and typing cases are combined, so each of the 12 rows runs on each of the 4 fields,
// 48 tests in all.
class KeyFilterTest : public MainWindowTest, public ::testing::WithParamInterface<std::tuple<std::string, Typing>> {};

TEST_P(KeyFilterTest, KeepsOnlyWhatACoordinateMayHold)
{
    const auto& [name, typing] = GetParam();
    CoordinateEdit* edit = field(open(), name);
    edit->setText(QString::fromLatin1(typing.before));
    if (typing.selectAll)
        edit->selectAll();
    else
        edit->end(false);
    QTest::keyClicks(edit, QString::fromLatin1(typing.typed));
    EXPECT_EQ(edit->text().toStdString(), typing.after);
    // Refused keys are dropped silently, with no message box.
    EXPECT_TRUE(messages.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(EveryCoordinateField, KeyFilterTest,
                         ::testing::Combine(::testing::Values("Edit3", "Edit1", "Edit2", "Edit4"),
                                            ::testing::ValuesIn(kTyping)));

TEST_F(MainWindowTest, KeyFilterLeavesPastedTextAlone)
{
    CoordinateEdit* edit = open().Edit3;
    // insert() bypasses key events, so the filter, which sees only typed keys, lets the blanks and
    // the letter through.
    edit->insert(QStringLiteral(" 1a "));
    EXPECT_EQ(edit->text(), QStringLiteral(" 1a "));
}

TEST_F(MainWindowTest, ZoomFieldHasNoKeyFilter)
{
    QTest::keyClicks(open().Edit6, QStringLiteral("x "));
    // The zoom field already holds 13, and the letter and blank are appended unfiltered.
    EXPECT_EQ(window->Edit6->text(), QStringLiteral("13x "));
}

struct Leaving {
    const char* field;
    const char* text;
    const char* textAfter;
    // When set, leaving the field must show exactly this box.
    std::optional<Shown> message;
    // This records whether the field keeps the focus after leaving.
    bool focusBack;
};

void PrintTo(const Leaving& leaving, std::ostream* out)
{
    *out << leaving.field << " \"" << leaving.text << "\"";
}

const QString kLatitude = QStringLiteral("Latitude must between -90~90");
const QString kLongitude = QStringLiteral("Longitude must between -180~180");

// Latitude is refused at -90 and 90 and the field is emptied. Longitude is refused at -180 and 200
// the same way, but 180 in Edit4 warns and keeps its text. Blank or empty text passes. Non-numbers
// (12-, -, .) keep their text and let the focus go despite the message.
const Leaving kLeaving[] = {
    {"Edit3", "90", "", Box(QStringLiteral("Warning"), kLatitude), true},
    {"Edit1", "-90", "", Box(QStringLiteral("Warning"), kLatitude), true},
    {"Edit3", "89.5", "89.5", std::nullopt, false},
    {"Edit1", "-89.999", "-89.999", std::nullopt, false},
    {"Edit2", "-180", "", Box(QStringLiteral("Warning"), kLongitude), true},
    {"Edit2", "200", "", Box(QStringLiteral("Warning"), kLongitude), true},
    {"Edit4", "180", "180", Box(QStringLiteral("Warning"), kLongitude), true},
    {"Edit4", "179.5", "179.5", std::nullopt, false},
    {"Edit2", "   ", "   ", std::nullopt, false},
    {"Edit3", "", "", std::nullopt, false},
    {"Edit3", "12-", "12-", Box(QStringLiteral("Tessaro"), QStringLiteral("'12-' is not a valid floating point value")),
     false},
    {"Edit4", "-", "-", Box(QStringLiteral("Tessaro"), QStringLiteral("'-' is not a valid floating point value")),
     false},
    {"Edit1", ".", ".", Box(QStringLiteral("Tessaro"), QStringLiteral("'.' is not a valid floating point value")),
     false},
};

class RangeCheckTest : public MainWindowTest, public ::testing::WithParamInterface<Leaving> {};

TEST_P(RangeCheckTest, RunsWhenTheFocusLeavesTheField)
{
    const Leaving& leaving = GetParam();
    // The window must be active for the focus to move between fields, and the check depends on
    // that.
    CoordinateEdit* edit = field(openActive(), leaving.field);
    edit->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(edit->hasFocus());
    // setText after focusing bypasses the key filter, so texts typing could not produce, such as
    // blanks, still reach the check.
    edit->setText(QString::fromLatin1(leaving.text));

    // Moving the focus on with Tab is what runs the check.
    QTest::keyClick(edit, Qt::Key_Tab);

    EXPECT_EQ(edit->text().toStdString(), leaving.textAfter);
    if (leaving.message)
        EXPECT_EQ(messages.shown, std::vector<Shown>{*leaving.message});
    else
        EXPECT_TRUE(messages.shown.empty());
    // A refused range pulls the focus back so the field is corrected first. A text that is no
    // number lets it go.
    EXPECT_EQ(edit->hasFocus(), leaving.focusBack);
}

INSTANTIATE_TEST_SUITE_P(Table, RangeCheckTest, ::testing::ValuesIn(kLeaving));

TEST_F(MainWindowTest, RangeCheckWaitsForTheFocusToLeave)
{
    CoordinateEdit* edit = openActive().Edit3;
    edit->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(edit, QStringLiteral("95"));
    // 95 is out of range, but nothing is said while the field still has the focus.
    EXPECT_TRUE(messages.shown.empty());
    // Clicking elsewhere leaves the field as well as Tab does.
    window->Edit7->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(messages.shown, std::vector<Shown>{Box(QStringLiteral("Warning"), kLatitude)});
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_TRUE(edit->text().isEmpty());
}

TEST_F(MainWindowTest, ClickThatLeavesARefusedFieldPressesNothingElse)
{
    TfrmTQP& w = openActive();
    w.Edit3->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(w.Edit3, QStringLiteral("95"));

    // The click first takes the focus from Edit3, and the refusal swallows the click, so Button2
    // neither opens its file dialog nor stays down.
    QTest::mouseClick(w.Button2, Qt::LeftButton);

    EXPECT_EQ(messages.shown, std::vector<Shown>{Box(QStringLiteral("Warning"), kLatitude)});
    EXPECT_TRUE(dialogs.fileRequests.empty());
    // This confirms the press was not left half done when the focus went back to Edit3.
    EXPECT_FALSE(w.Button2->isDown());
    EXPECT_TRUE(w.Edit3->hasFocus());

    // The next click is an ordinary one again.
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    // The refused 95 was cleared, and empty text passes, so leaving again raises nothing and this
    // click reaches the button.
    EXPECT_EQ(dialogs.fileRequests.size(), 1u);
}

TEST_F(MainWindowTest, ClickThatLeavesAnAcceptedFieldGoesThrough)
{
    TfrmTQP& w = openActive();
    w.Edit3->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(w.Edit3, QStringLiteral("45"));
    // 45 is in range, so the focus leaves without a message and the same click opens the button's
    // file dialog.
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(dialogs.fileRequests.size(), 1u);
}

} // namespace
} // namespace tessaro::test
