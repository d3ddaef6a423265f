// Start-up: the options file "Tessaro.ini" in the program folder gives the
// zoom level, the save path and the project name.
#include "UiTestSupport.h"

#include "UpDown.h"

#include <QDir>

namespace tessaro::test {
namespace {

// The save path expected whenever no psav value is taken from the options file: a folder under the
// home directory.
const QString kHomeDefault = QDir::homePath() + QStringLiteral("/duzivuvav");

// One row of the table: the fields after `what` are what the window must show once open, and
// `shown` the boxes it must have raised, in order.
struct Startup {
    const char* what;
    std::optional<std::string> optionsFile; // nothing: no options file at all
    const char* zoom;
    QString savePath;
    const char* projectName;
    std::vector<Shown> shown;
};

// googletest uses this to name the parameter in its output, so a failing row is reported by `what`
// rather than a byte dump.
void PrintTo(const Startup& startup, std::ostream* out)
{
    *out << startup.what;
}

class StartupTest : public MainWindowTest, public ::testing::WithParamInterface<Startup> {};

TEST_P(StartupTest, ReadsTheOptionsFile)
{
    const Startup& startup = GetParam();
    // A row with no options file writes nothing, so the sandbox holds no Tessaro.ini when the
    // window opens.
    if (startup.optionsFile) WriteFileBytes(optionsFile(), *startup.optionsFile);

    TfrmTQP& w = open();

    EXPECT_EQ(w.Edit6->text().toStdString(), startup.zoom);
    // The spinner must agree with the edit: scale=25 leaves both at 20.
    EXPECT_EQ(w.UpDown1->position(), w.Edit6->text().toInt());
    EXPECT_EQ(w.Edit8->text(), startup.savePath);
    EXPECT_EQ(w.Edit7->text().toStdString(), startup.projectName);
    EXPECT_EQ(messages.shown, startup.shown);
    // Reading never creates the file.
    EXPECT_EQ(FileExists(optionsFile()), startup.optionsFile.has_value());
}

// The bad-scale row shows that one invalid value drops psav and prjname too, although both are
// valid there, and raises one box titled with the program's name.
INSTANTIATE_TEST_SUITE_P(
    Table, StartupTest,
    ::testing::Values(
        Startup{"no options file", std::nullopt, "13", kHomeDefault, "MyProject.tqp", {}},
        Startup{"all three keys",
                "[Main]\r\nscale=17\r\npsav=/data/maps\r\nprjname=Alps.tqp\r\ntilehost=http://127.0.0.1:9\r\n",
                "17",
                QStringLiteral("/data/maps"),
                "Alps.tqp",
                {}},
        Startup{"names in other letter case",
                "[MAIN]\nScale = 5\nPSAV=/srv/tiles\nPrjName=a b.tqp\n",
                "5",
                QStringLiteral("/srv/tiles"),
                "a b.tqp",
                {}},
        Startup{"missing keys keep their defaults", "[Main]\nprjname=Only.tqp\n", "13", kHomeDefault, "Only.tqp", {}},
        Startup{"scale not a whole number",
                "[Main]\r\nscale=x\r\npsav=/data/maps\r\nprjname=Alps.tqp\r\n",
                "13",
                kHomeDefault,
                "MyProject.tqp",
                {Box(QStringLiteral("Tessaro"), QStringLiteral("'x' is not a valid integer value"))}},
        Startup{"zoom beyond the spinner's range", "[Main]\nscale=25\n", "20", kHomeDefault, "MyProject.tqp", {}}));

// The same bad scale as in the table: the error box must not stop the window from showing and
// taking focus.
TEST_F(MainWindowTest, WindowOpensAfterAStartUpError)
{
    WriteFileBytes(optionsFile(), "[Main]\nscale=x\n");
    TfrmTQP& w = openActive();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.Button1->text(), QStringLiteral("&Download"));
}

} // namespace
} // namespace tessaro::test
