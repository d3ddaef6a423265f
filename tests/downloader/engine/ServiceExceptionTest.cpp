// The error documents that map services send with status 200.
#include "ServiceException.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace tessaro;

namespace {

// One body as a service sends it, and the text ServiceExceptionText must give for it; `name` also
// becomes the generated test's name.
struct ExceptionCase {
    const char* name;
    std::string body;
    std::string reason;
};

// Lets gtest print a case by its name instead of its body, which can hold raw bytes, as in the
// Jpeg case.
void PrintTo(const ExceptionCase& c, std::ostream* out)
{
    *out << c.name;
}

class ServiceExceptions : public testing::TestWithParam<ExceptionCase> {};

} // namespace

TEST_P(ServiceExceptions, GiveTheirWordsOrNothing)
{
    EXPECT_EQ(ServiceExceptionText(GetParam().body), GetParam().reason);
}

// The cases require several things. Whitespace runs, tabs and line breaks inside an exception
// become single spaces, with none at either end. Entity references are decoded. Two exceptions are
// joined by one space. An empty report gives "service exception". A run of 1000 characters is cut
// to 300. Any body that is not an exception report gives the empty string, even one that contains
// the word. The lambda turns each `name` into the test name, so names must stay unique and usable
// as identifiers.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ServiceExceptions,
    testing::Values(
        ExceptionCase{"Wms130",
                      "<?xml version='1.0' encoding=\"UTF-8\"?>\n<ServiceExceptionReport version=\"1.3.0\" "
                      "xmlns=\"http://www.opengis.net/ogc\">\n  <ServiceException code=\"LayerNotDefined\">\n"
                      "    msWMSLoadGetMapParams(): WMS server error.\tInvalid layer(s) given in the LAYERS "
                      "parameter.\r\n  </ServiceException>\n</ServiceExceptionReport>\n",
                      "msWMSLoadGetMapParams(): WMS server error. Invalid layer(s) given in the LAYERS parameter."},
        ExceptionCase{"Wms111WithDoctype",
                      "<?xml version=\"1.0\"?>\n<!DOCTYPE ServiceExceptionReport SYSTEM "
                      "\"http://schemas.opengis.net/wms/1.1.1/exception_1_1_1.dtd\">\n<!-- refused -->"
                      "<ServiceExceptionReport version=\"1.1.1\"><ServiceException>BBOX &lt;minx&gt; &amp; "
                      "&quot;maxx&quot; swapped</ServiceException></ServiceExceptionReport>",
                      "BBOX <minx> & \"maxx\" swapped"},
        ExceptionCase{"OwsWithTwoExceptions",
                      "\xEF\xBB\xBF<ows:ExceptionReport xmlns:ows=\"http://www.opengis.net/ows/1.1\" version=\"2.0.0\">"
                      "<ows:Exception exceptionCode=\"TileOutOfRange\"><ows:ExceptionText>TileRow is out of "
                      "range</ows:ExceptionText></ows:Exception><ows:Exception><ows:ExceptionText>again"
                      "</ows:ExceptionText></ows:Exception></ows:ExceptionReport>",
                      "TileRow is out of range again"},
        ExceptionCase{"Empty", "<ServiceExceptionReport/>", "service exception"},
        ExceptionCase{"LongIsCut", "<ServiceExceptionReport>" + std::string(1000, 'x') + "</ServiceExceptionReport>",
                      std::string(300, 'x')},
        ExceptionCase{"OtherXml", "<?xml version=\"1.0\"?><Capabilities>ServiceExceptionReport</Capabilities>", ""},
        ExceptionCase{"Html", "<html><body>ServiceExceptionReport</body></html>", ""},
        ExceptionCase{"Jpeg", std::string("\xFF\xD8\xFF\xE0", 4), ""}, ExceptionCase{"Nothing", "", ""}),
    [](const testing::TestParamInfo<ExceptionCase>& c) { return std::string(c.param.name); });
