// The about box, and the real message boxes behind the Messages face.
#include "UiTestSupport.h"

#include "Tfrmabout.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace tessaro::test {
namespace {

TEST(AboutBoxTest, ShowsNameVersionAndSite)
{
    RecordingShell shell;
    Tfrmabout box(QStringLiteral("http://127.0.0.1:8123"), shell);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About Tessaro"));
    EXPECT_EQ(box.Label1->text(), QStringLiteral("Tessaro  Application, Version"));
    EXPECT_EQ(box.Label6->text(), QStringLiteral("1.2.5.0"));
    EXPECT_TRUE(box.Label5->text().contains(QStringLiteral("http://127.0.0.1:8123")));
    EXPECT_EQ(box.Button2->text(), QStringLiteral("Close"));
    EXPECT_EQ(box.minimumSize(), box.maximumSize());
}

TEST(AboutBoxTest, VersionNumbersWithoutLeadingZeros)
{
    EXPECT_EQ(VersionText({2, 0, 13, 7}), QStringLiteral("2.0.13.7"));
}

TEST(AboutBoxTest, LinkOpensTheSite)
{
    RecordingShell shell;
    Tfrmabout box(QStringLiteral("http://127.0.0.1:8123"), shell);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QTest::mouseClick(box.Label5, Qt::LeftButton, {}, QPoint(8, box.Label5->height() / 2));
    EXPECT_EQ(shell.urls, std::vector<QUrl>{QUrl("http://127.0.0.1:8123")});
}

TEST_F(MainWindowTest, AboutCommandShowsTheBoxModally)
{
    WriteFileBytes(optionsFile(), "[Main]\r\nsite=http://127.0.0.1:8123\r\n");
    TfrmTQP& w = open();
    QString version;
    auto answered = ModalResponder::when<Tfrmabout>([&](Tfrmabout* box) {
        version = box->Label6->text();
        QTest::mouseClick(box->Button2, Qt::LeftButton);
    });
    w.About2->trigger();
    EXPECT_TRUE(*answered);
    EXPECT_EQ(version, QStringLiteral("1.2.5.0"));
}

struct BoxSeen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
};

std::shared_ptr<bool> answerBox(BoxSeen& seen)
{
    return ModalResponder::when<QMessageBox>([&seen](QMessageBox* box) {
        seen = {box->windowTitle(), box->text(), box->icon(), static_cast<int>(box->buttons().size())};
        box->button(QMessageBox::Ok)->click();
    });
}

TEST(QtMessagesTest, BoxHasTheTitleTheTextAndOneOkButton)
{
    QtMessages messages(nullptr);
    BoxSeen seen;
    auto answered = answerBox(seen);
    messages.show(QStringLiteral("Warnning"), QStringLiteral("Top Latitude must bigger than bottom latitude"));
    EXPECT_TRUE(*answered);
    EXPECT_EQ(seen.title, QStringLiteral("Warnning"));
    EXPECT_EQ(seen.text, QStringLiteral("Top Latitude must bigger than bottom latitude"));
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.buttons, 1);
}

TEST(QtMessagesTest, WarningDialogHasTheWarningIcon)
{
    QtMessages messages(nullptr);
    BoxSeen seen;
    auto answered = answerBox(seen);
    messages.warning(QStringLiteral("Cannot create directory"));
    EXPECT_TRUE(*answered);
    EXPECT_EQ(seen.title, QStringLiteral("Warning"));
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.buttons, 1);
}

} // namespace
} // namespace tessaro::test
