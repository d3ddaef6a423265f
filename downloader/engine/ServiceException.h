#pragma once

#include <string>

namespace tessaro {

// The text of the error document that WMS and WMTS services send with status
// 200 in place of a picture (a ServiceExceptionReport, or an OWS
// ExceptionReport): the words of its exceptions, markup and entities
// resolved, runs of white space made one blank, at most 300 characters.
// Empty when the body is no such document. Pure; any thread.
std::string ServiceExceptionText(const std::string& body);

} // namespace tessaro
