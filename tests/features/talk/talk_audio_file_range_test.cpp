/*
 * Checks that a TalkAudioFileRange exposes only the bytes from its offset for its length, cut
 * short at the file's end, and gives the same bytes again after a reset. It also checks that a
 * file shrunk during a read yields an empty read with an error string, and that a missing file
 * fails to open.
 */
#include "support/test_env.h"
#include "features/talk/talk_audio_file_range.h"

#include <QFile>
#include <gtest/gtest.h>

// Read as an upload body reads it: in small pieces, then again from the start (a resend).
TEST(TalkAudioFileRange, ReadsOnlyItsStretchAndAgainAfterAReset)
{
    const QString path = TestEnv::makeDir("range") + "/audio.m4a";
    QByteArray bytes;
    for (int i = 0; i < 1000; ++i)
        bytes.append(char(i % 251));
    TestEnv::writeFile(path, bytes);

    struct Case
    {
        const char *name;
        qint64 offset;
        qint64 length;
        QByteArray expected;
    };
    const Case cases[] = {
        {"a middle stretch", 300, 400, bytes.mid(300, 400)},
        {"the last stretch, shorter than asked", 900, 400, bytes.mid(900)},
        {"past the end", 1200, 400, QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TalkAudioFileRange range(path, c.offset, c.length);
        ASSERT_TRUE(range.openRange());
        EXPECT_EQ(range.size(), c.expected.size());
        QByteArray read;
        while (!range.atEnd()) {
            const QByteArray piece = range.read(64);
            // An empty piece before atEnd would loop forever, so it stops the case. 400 bytes come
            // as six pieces of 64 and one of 16.
            ASSERT_FALSE(piece.isEmpty());
            read += piece;
        }
        EXPECT_EQ(read, c.expected);
        ASSERT_TRUE(range.reset());
        EXPECT_EQ(range.readAll(), c.expected);
    }
}

TEST(TalkAudioFileRange, AFileCutShortWhileReadGivesAnErrorNotAnEndlessBody)
{
    const QString path = TestEnv::makeDir("cut") + "/audio.m4a";
    TestEnv::writeFile(path, QByteArray(1000, 'a'));
    TalkAudioFileRange range(path, 200, 600);
    ASSERT_TRUE(range.openRange());
    EXPECT_EQ(range.read(100).size(), 100);
    // The read position is now 300, past the new size of 250, while the range still expects 500
    // more bytes.
    ASSERT_TRUE(QFile::resize(path, 250));
    EXPECT_EQ(range.read(100).size(), 0);
    EXPECT_FALSE(range.errorString().isEmpty());

    TalkAudioFileRange missing(path + ".gone", 0, 10);
    EXPECT_FALSE(missing.openRange());
}
