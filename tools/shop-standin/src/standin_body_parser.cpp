/*
 * Turns a request body into name/value fields and file parts the way a PHP server reads them.
 * parseBody picks by the media type of Content-Type: multipart/form-data goes to parseMultipart,
 * which walks the body from delimiter to delimiter and hands each part to addPart. A missing or
 * urlencoded type goes to parseFormEncoded, which splits on '&' and then on the first '='. Any
 * other type leaves fields and files as they were. Parameter names are lowercased before
 * comparison, so callers pass them in lowercase.
 */
#include "standin_body_parser.h"

#include <QByteArrayView>
#include <algorithm>

namespace StandinBodyParser {

namespace {

QString decodeFormComponent(QByteArray component)
{
    // '+' becomes a space before percent-decoding, so an encoded plus survives: "x+y%2B" gives "x
    // y+".
    component.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(component));
}

// "a=" has a value, unlike the bare "a"; keep the empty value distinguishable from none.
QString nonNull(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

// Value of a parameter such as boundary=... or name="..." inside a header value.
QByteArray headerParameter(const QByteArray &headerValue, const QByteArray &parameter)
{
    // A piece without '=', such as the media type itself, is skipped, and the first matching piece
    // wins.
    const QList<QByteArray> pieces = headerValue.split(';');
    for (const QByteArray &piece : pieces) {
        const QByteArray trimmed = piece.trimmed();
        const qsizetype eq = trimmed.indexOf('=');
        if (eq < 0 || trimmed.left(eq).trimmed().toLower() != parameter)
            continue;
        QByteArray value = trimmed.mid(eq + 1).trimmed();
        // The size check keeps a lone '"' from counting as both quotes.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

// Needed beside headerParameter because filename="" gives an empty value yet still marks a file
// part.
bool hasParameter(const QByteArray &headerValue, const QByteArray &parameter)
{
    const QList<QByteArray> pieces = headerValue.split(';');
    for (const QByteArray &piece : pieces) {
        const QByteArray trimmed = piece.trimmed();
        const qsizetype eq = trimmed.indexOf('=');
        if (eq >= 0 && trimmed.left(eq).trimmed().toLower() == parameter)
            return true;
    }
    return false;
}

struct PartHeaders
{
    QByteArray disposition;
    QByteArray contentType;
};

PartHeaders readPartHeaders(QByteArrayView block)
{
    PartHeaders headers;
    while (!block.isEmpty()) {
        // Lines are split on '\n' alone, and trimming drops the '\r' of CRLF. Lines without ':'
        // are skipped, and a repeated header keeps its last value.
        const qsizetype end = block.indexOf('\n');
        const QByteArrayView line = end < 0 ? block : block.first(end);
        block = end < 0 ? QByteArrayView() : block.sliced(end + 1);
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.first(colon).trimmed().toByteArray().toLower();
        const QByteArray value = line.sliced(colon + 1).trimmed().toByteArray();
        if (name == "content-disposition")
            headers.disposition = value;
        else if (name == "content-type")
            headers.contentType = value;
    }
    return headers;
}

// part: one part between two delimiters, viewed inside the body. Its content is copied once,
// straight out of the body (an upload's file part may be large).
void addPart(QByteArrayView part, StandinFields &fields, QList<StandinFilePart> &files)
{
    const qsizetype split = part.indexOf(QByteArrayView("\r\n\r\n"));
    // A part without the blank line after its headers is dropped, and reading goes on with the
    // next part.
    if (split < 0)
        return;
    const PartHeaders headers = readPartHeaders(part.first(split));
    const QByteArrayView content = part.sliced(split + 4);
    const QString name = QString::fromUtf8(headerParameter(headers.disposition, "name"));
    if (hasParameter(headers.disposition, "filename")) {
        files.append({name, QString::fromUtf8(headerParameter(headers.disposition, "filename")),
                      headers.contentType, content.toByteArray()});
    } else {
        fields.append({name, nonNull(QString::fromUtf8(content))});
    }
}

} // namespace

StandinFields parseFormEncoded(const QByteArray &text)
{
    StandinFields fields;
    if (text.isEmpty())
        return fields;
    for (const QByteArray &pair : text.split('&')) {
        if (pair.isEmpty())
            continue;
        // Only the first '=' splits, so "a=b=c" gives a with the value "b=c".
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0)
            fields.append({decodeFormComponent(pair), QString()});
        else
            fields.append({decodeFormComponent(pair.left(eq)), nonNull(decodeFormComponent(pair.mid(eq + 1)))});
    }
    return fields;
}

bool parseMultipart(const QByteArray &contentType, const QByteArray &body, StandinFields &fields,
                    QList<StandinFilePart> &files)
{
    const QByteArray boundary = headerParameter(contentType, "boundary");
    if (boundary.isEmpty())
        return false;
    const QByteArray delimiter = "--" + boundary;
    const QByteArray nextDelimiter = "\r\n" + delimiter;
    const QByteArrayView whole(body);
    qsizetype pos = whole.indexOf(delimiter);
    if (pos < 0)
        return false;
    pos += delimiter.size();
    while (true) {
        // The two bytes after a delimiter decide: "--" ends the body with true, CRLF starts
        // another part, and anything else, or a body that ends there, gives false. With boundary
        // X, the body "--X--" holds no parts and returns true, while "--X" alone returns false.
        const QByteArrayView after = whole.sliced(pos).first(std::min<qsizetype>(2, whole.size() - pos));
        if (after == "--")
            return true; // closing delimiter
        if (after != "\r\n")
            return false;
        pos += 2;
        const qsizetype next = whole.indexOf(nextDelimiter, pos);
        // A part with no delimiter after it fails the parse; parts added before it stay in fields
        // and files.
        if (next < 0)
            return false;
        addPart(whole.sliced(pos, next - pos), fields, files);
        pos = next + nextDelimiter.size();
    }
}

void parseBody(StandinRequest &request)
{
    const QByteArray contentType = request.header("content-type");
    // Only the lowercased text before ';' is compared, so "Multipart/Form-Data; boundary=x"
    // matches.
    const QByteArray mediaType = contentType.split(';').first().trimmed().toLower();
    if (mediaType == "multipart/form-data") {
        parseMultipart(contentType, request.body, request.fields, request.files);
        return;
    }
    // A form post without a content type is read as form encoded, as PHP does for
    // most clients that forget the header.
    if (mediaType.isEmpty() || mediaType == "application/x-www-form-urlencoded")
        request.fields = parseFormEncoded(request.body);
}

} // namespace StandinBodyParser
