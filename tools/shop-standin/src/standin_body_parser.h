#pragma once

#include "standin_request.h"

// Decoding of request bodies and queries as a PHP server reads them.
namespace StandinBodyParser {

// "a=1&b=x+y&c" -> (a,"1"), (b,"x y"), (c, null). UTF-8, percent-decoded, "+" is a space.
StandinFields parseFormEncoded(const QByteArray &text);

// multipart/form-data: parts without a file name become text fields (UTF-8), parts with one
// become file parts. Returns false when the content type has no boundary or the body is not
// framed by it; what was read before the fault is kept.
bool parseMultipart(const QByteArray &contentType, const QByteArray &body, StandinFields &fields,
                    QList<StandinFilePart> &files);

// Fills fields/files of a request from its body according to its Content-Type.
void parseBody(StandinRequest &request);

} // namespace StandinBodyParser
