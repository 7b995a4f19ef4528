/*
 * Decodes an MPEG-4 AAC file to 16-bit little-endian PCM through a GStreamer pipeline that ends in
 * a fake sink. A buffer probe on the sink's pad adds up the decoded bytes and takes the rate and
 * channel count from the pad's caps. The function then blocks on the bus for end-of-stream or an
 * error and turns the byte total into a duration.
 */
#include "audio_decoding.h"

#include <QFile>
#include <gst/gst.h>

namespace {

struct Count
{
    guint64 bytes = 0;
    int rate = 0;
    int channels = 0;
};

// Every buffer adds its size. The caps are read only while rate is still 0, so the first call that
// finds caps sets both the rate and the channel count.
GstPadProbeReturn countBuffer(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    auto *count = static_cast<Count *>(data);
    if (GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info))
        count->bytes += gst_buffer_get_size(buffer);
    if (count->rate == 0) {
        if (GstCaps *caps = gst_pad_get_current_caps(pad)) {
            const GstStructure *s = gst_caps_get_structure(caps, 0);
            gst_structure_get_int(s, "rate", &count->rate);
            gst_structure_get_int(s, "channels", &count->channels);
            gst_caps_unref(caps);
        }
    }
    return GST_PAD_PROBE_OK;
}

} // namespace

DecodedAudio decodeAudioFile(const QString &path)
{
    gst_init(nullptr, nullptr);
    DecodedAudio result;
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch("filesrc name=src ! qtdemux ! aacparse ! avdec_aac ! audioconvert "
                                            "! audio/x-raw,format=S16LE ! fakesink name=sink sync=false",
                                            &error);
    if (!pipeline) {
        result.error = error ? QString::fromUtf8(error->message) : QStringLiteral("no pipeline");
        return result;
    }
    GstElement *src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    // The parse string holds no path, so the file location is set afterwards on the element named
    // "src".
    g_object_set(src, "location", QFile::encodeName(path).constData(), nullptr);
    gst_object_unref(src);
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstPad *pad = gst_element_get_static_pad(sink, "sink");
    Count count;
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &countBuffer, &count, nullptr);
    gst_object_unref(pad);
    gst_object_unref(sink);

    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    // Blocks for at most 60 seconds. A null message means neither end-of-stream nor an error
    // arrived in that time.
    GstMessage *message = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                     GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (!message) {
        result.error = QStringLiteral("decode timed out");
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError *e = nullptr;
        gst_message_parse_error(message, &e, nullptr);
        result.error = e ? QString::fromUtf8(e->message) : QStringLiteral("decode error");
        if (e)
            g_error_free(e);
    } else {
        result.ok = count.rate > 0 && count.channels > 0;
    }
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    // The pipeline goes to NULL before it is released, so its streaming thread stops before the
    // probe's stack-held Count goes out of scope.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    result.rate = count.rate;
    result.channels = count.channels;
    if (count.rate > 0 && count.channels > 0)
        result.durationMs = qint64(count.bytes / 2 / guint64(count.channels) * 1000 / guint64(count.rate));
    return result;
}
