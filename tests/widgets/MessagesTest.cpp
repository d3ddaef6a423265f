// The real message boxes behind the Messages face, as the programs' mains
// build them.
#include "Messages.h"

// Local
#include "ModalResponder.h"

// Qt
#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace tessaro::test {
namespace {

// One kind of box: how QtMessages is built, the call that raises the box, and the title, text and
// icon the box must show.
struct BoxCase {
    const char* name;
    QtMessages::ReportIcon reportIcon;
    std::function<void(Messages&)> call;
    QString title;
    QString text;
    QMessageBox::Icon icon;
};

void PrintTo(const BoxCase& box, std::ostream* out)
{
    *out << box.name;
}

class QtMessagesTest : public ::testing::TestWithParam<BoxCase> {
protected:
    // main names the program; the general error report is titled with it.
    void SetUp() override
    {
        // reportError titles its box with the application name, so a known name replaces the
        // current one here. TearDown puts back the saved name for later tests.
        previousName_ = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("glimpr"));
    }
    void TearDown() override { QCoreApplication::setApplicationName(previousName_); }

private:
    QString previousName_;
};

TEST_P(QtMessagesTest, BoxHasItsTitleTextIconAndOneOkButton)
{
    // The ReportIcon decides reportError's icon, as the two ErrorReport cases show: None gives no
    // icon, and Error gives the critical one.
    QtMessages messages(GetParam().reportIcon);
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    qsizetype buttons = 0;
    auto answered = ModalResponder::when<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        format = box->textFormat();
        buttons = box->buttons().size();
        // Clicking Ok closes the box the way a user would, which lets the call below return.
        box->button(QMessageBox::Ok)->click();
    });

    // This raises the box and returns only once the handler has closed it.
    GetParam().call(messages);

    EXPECT_TRUE(*answered);
    EXPECT_EQ(title, GetParam().title);
    EXPECT_EQ(text, GetParam().text);
    EXPECT_EQ(icon, GetParam().icon);
    // File names and typed texts are shown as they are, never as markup.
    EXPECT_EQ(format, Qt::PlainText);
    // Exactly one button means the box offers no choice besides Ok.
    EXPECT_EQ(buttons, 1);
}

// The two ErrorReport cases expect the name set in SetUp as their title. The last case's text
// contains markup, and it must still come back as the exact text shown plainly.
INSTANTIATE_TEST_SUITE_P(
    Kinds, QtMessagesTest,
    ::testing::Values(
        BoxCase{"Box", QtMessages::ReportIcon::None,
                [](Messages& m) {
                    // show passes its two strings unchanged into title and text and sets no icon.
                    m.show(QStringLiteral("Warnning"), QStringLiteral("Top Latitude must bigger than bottom latitude"));
                },
                QStringLiteral("Warnning"), QStringLiteral("Top Latitude must bigger than bottom latitude"),
                QMessageBox::NoIcon},
        BoxCase{"Warning", QtMessages::ReportIcon::None,
                [](Messages& m) { m.warning(QStringLiteral("Cannot create directory")); }, QStringLiteral("Warning"),
                QStringLiteral("Cannot create directory"), QMessageBox::Warning},
        BoxCase{"ErrorReport", QtMessages::ReportIcon::None,
                [](Messages& m) { m.reportError(QStringLiteral("'x' is not a valid integer value")); },
                QStringLiteral("glimpr"), QStringLiteral("'x' is not a valid integer value"), QMessageBox::NoIcon},
        BoxCase{"ErrorReportWithIcon", QtMessages::ReportIcon::Error,
                [](Messages& m) { m.reportError(QStringLiteral("<b>/tmp/1000-1.jpeg</b> cannot be opened")); },
                QStringLiteral("glimpr"), QStringLiteral("<b>/tmp/1000-1.jpeg</b> cannot be opened"),
                QMessageBox::Critical}),
    [](const ::testing::TestParamInfo<BoxCase>& test) { return std::string(test.param.name); });

} // namespace
} // namespace tessaro::test
