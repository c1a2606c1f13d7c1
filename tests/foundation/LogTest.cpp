// The process log: where lines go, how a message is cut into pieces, the format rules of the log
// engine, the message budget, assertions and writers on several threads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "support/LogCapture.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_String.h"
#include "platform/AM_KnownFolders.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using vexa_test::LogCapture;

namespace {

// Every test starts as the first message of a process would: no log file open, the desktop
// search still to come, and a desktop without log file or "ovra-log" entry.
class LogTest : public ::testing::Test {
protected:
    // The reset comes last, so the next message searches a desktop that is already cleaned. It
    // also has to set the message count back to zero, since the tests on the budget and on the
    // waiting write compare with exact counts.
    void SetUp() override {
        desktop_ = AM_Platform::desktopFolder();
        ASSERT_FALSE(desktop_.empty());
        fs::create_directories(desktop_);
        clean();
        AM_STD::resetLogForTesting();
    }
    // The log file is closed before it is deleted.
    void TearDown() override {
        AM_STD::resetLogForTesting();
        clean();
    }
    // remove_all is needed because one test puts a folder under the log file's name and another
    // fills "ovra-log". A path that doesn't exist is no error for it.
    void clean() {
        fs::remove_all(desktop_ / "VexaKT.log");
        fs::remove_all(desktop_ / "ovra-log");
    }
    fs::path logFile() const { return desktop_ / "VexaKT.log"; }
    // An empty text still creates the file, and its existence is what sends the log there.
    void prepareLogFile(const std::string& oldText) const { std::ofstream(logFile()) << oldText; }

    fs::path desktop_;
};

std::vector<std::string> pieceTexts(const LogCapture& capture) {
    std::vector<std::string> out;
    for (const LogCapture::Piece& p : capture.pieces())
        out.push_back(p.text);
    return out;
}

// The line end is a piece of its own, so even a short message arrives as two.
TEST_F(LogTest, WithoutDesktopFileEveryPieceGoesToTheDebuggerOutput) {
    LogCapture capture(false);
    AM_STD::log("abc");
    const auto pieces = capture.pieces();
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].text, "abc");
    EXPECT_EQ(pieces[1].text, "\n");
    EXPECT_FALSE(pieces[0].toFile);
    EXPECT_FALSE(fs::exists(logFile()));
}

TEST_F(LogTest, ExistingDesktopFileIsEmptiedAtTheFirstMessage) {
    prepareLogFile("old text of an earlier session\n");
    testing::internal::CaptureStderr();
    AM_STD::log("abc");
    const std::string err = testing::internal::GetCapturedStderr();
    // The file is read only after the reset, so that no text is left in an open stream.
    AM_STD::resetLogForTesting();  // closes the file
    EXPECT_EQ(vexa_test::TempFolder::read(logFile()), "abc\n");
    EXPECT_NE(err.find("log path:'" + logFile().string() + "'"), std::string::npos) << err;
    EXPECT_NE(err.find("checking deskTopFile at: " + logFile().string()), std::string::npos) << err;
    EXPECT_NE(err.find("deskTopFile found at: " + logFile().string()), std::string::npos) << err;
}

// The folder alone is enough: the log file inside it is created, whereas on the desktop itself
// only an existing file is used.
TEST_F(LogTest, OvraLogFolderGetsANewLogFile) {
    fs::create_directories(desktop_ / "ovra-log");
    testing::internal::CaptureStderr();
    AM_STD::log("into the folder %d", 7);
    const std::string err = testing::internal::GetCapturedStderr();
    AM_STD::resetLogForTesting();
    EXPECT_EQ(vexa_test::TempFolder::read(desktop_ / "ovra-log" / "VexaKT.log"), "into the folder 7\n");
    EXPECT_NE(err.find("no deskTopFile found"), std::string::npos) << err;
}

// The search runs once, at the first message, and its result holds until the reset. The new file
// therefore stays empty, and both lines go to the debugger output.
TEST_F(LogTest, FileCreatedAfterTheFirstMessageIsNotPickedUp) {
    LogCapture capture(false);
    AM_STD::log("first");
    prepareLogFile("");
    AM_STD::log("second");
    EXPECT_EQ(vexa_test::TempFolder::read(logFile()), "");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(LogTest, UnwritableLogFileLeavesTheLinesOnTheDebuggerOutput) {
    // A read-only file, or (for a root user, who may write anyway) a folder of the file's name:
    // either can be opened for reading but not for writing.
    const bool root = ::geteuid() == 0;
    if (root) {
        fs::create_directories(logFile());
    } else {
        prepareLogFile("kept\n");
        ::chmod(logFile().c_str(), 0444);
    }
    LogCapture capture(false);
    testing::internal::CaptureStderr();
    AM_STD::log("abc");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("deskTopFile write protected"), std::string::npos) << err;
    ASSERT_FALSE(capture.pieces().empty());
    EXPECT_FALSE(capture.pieces().front().toFile);
    // For root the name belongs to a folder, so there is no text to compare.
    if (!root) {
        EXPECT_EQ(vexa_test::TempFolder::read(logFile()), "kept\n");
    }
}

// A piece holds at most 251 characters: 600 are written as 251, 251 and 98. A line feed or
// carriage return also ends a piece, but only a line feed at the very end spares the message its
// added "\n".
TEST_F(LogTest, LongMessagesAreWrittenInPiecesOnOneLine) {
    prepareLogFile("");
    struct Case {
        std::string message;
        std::vector<std::string> pieces;
    };
    const std::string long600(600, 'z');
    const std::string exact251(251, 'e');
    for (const Case& c : {
             Case{long600, {std::string(251, 'z'), std::string(251, 'z'), std::string(98, 'z'), "\n"}},
             Case{"a\nb", {"a\n", "b", "\n"}},
             Case{"ends with line feed\n", {"ends with line feed\n"}},
             Case{"cr\rlf", {"cr\r", "lf", "\n"}},
             // A message that fills its last piece exactly still ends its line.
             Case{exact251, {exact251, "\n"}},
         }) {
        LogCapture capture(false);
        AM_STD::logString(c.message.c_str());
        EXPECT_EQ(pieceTexts(capture), c.pieces) << c.message.substr(0, 20);
        for (const auto& p : capture.pieces())
            EXPECT_TRUE(p.toFile);
    }
    // Closes the file before it is read. All cases went into the same file, and the first of them
    // is the 600 characters, so the first line is enough to show that cutting adds no line breaks.
    AM_STD::resetLogForTesting();
    std::ifstream in(logFile());
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, long600) << "the 600 characters stay one line in the file";
}

TEST_F(LogTest, LogEngineFormatRules) {
    struct Case {
        const char* name;
        std::string expected;
        // A plain function pointer takes only lambdas without captures, so the values they use
        // below have to be static.
        void (*call)();
    };
    static const float four[4] = {1.0f, -2.5f, 0.125f, 3.0f};
    // The literal is split because 'e' is a hex digit and would otherwise be read as part of the
    // escape \xdf.
    static AM_String wide("Gr\xfc\xdf" "e");
    // An unknown letter takes the next character with it, so "a%qbc" gives "ac", unlike in
    // sprintv. A malformed precision loses its sign and digits, while the letter stays as text.
    // The string view covers two characters of a longer text with no terminator after them, so its
    // length has to be respected.
    const Case cases[] = {
        {"malformed precision", "xfy", [] { AM_STD::log("x%.-1fy", 1.0); }},
        {"unknown letter drops it and the next character", "ac", [] { AM_STD::log("a%qbc"); }},
        {"logString is literal", "100%d", [] { AM_STD::logString("100%d"); }},
        {"null text", "name NULL!", [] { AM_STD::log("name %s!", static_cast<const char*>(nullptr)); }},
        {"integers", "-5|7|ff|FF", [] { AM_STD::log("%d|%u|%x|%X", -5, 7, 255, 255); }},
        {"precision", "1.2 0.500000000", [] { AM_STD::log("%.1f %.9f", 1.25, 0.5); }},
        {"default two decimals", "3.14", [] { AM_STD::log("%f", 3.14159); }},
        {"four floats", "v=1.00 -2.50 0.12 3.00", [] { AM_STD::log("v=%v", four); }},
        {"wide string", "Gr\xfc\xdf" "e", [] { AM_STD::log("%S", wide); }},
        {"note names", "C#5 B5", [] { AM_STD::log("%m %M", 61, 71); }},
        {"sizes and 64-bit values whole", "18446744073709551615 -5000000000",
         [] { AM_STD::log("%u %d", std::numeric_limits<size_t>::max(), int64_t{-5000000000}); }},
        {"percent", "50%", [] { AM_STD::log("50%%"); }},
        {"trailing percent", "x", [] { AM_STD::log("x%"); }},
        {"string view and std::string", "ab cd",
         [] { AM_STD::log("%s %s", std::string_view("abX").substr(0, 2), std::string("cd")); }},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        // Keeps the report of the malformed precision out of the test output.
        testing::internal::CaptureStdout();
        c.call();
        testing::internal::GetCapturedStdout();
        ASSERT_FALSE(capture.lines().empty()) << c.name;
        // Only the first line counts: a complaint about missing or wrong values follows the
        // message as a line of its own.
        EXPECT_EQ(capture.lines().front(), c.expected) << c.name;
    }
}

// The format is read twice, once to pack the values and once to write the text, and each pass
// prints its own report to standard output. The log itself gets only the message.
TEST_F(LogTest, MalformedPrecisionIsReportedWhilePackingAndWhileFormatting) {
    LogCapture capture;
    testing::internal::CaptureStdout();
    AM_STD::log("x%.-1fy");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "format mismatch error\nformat mismatch error\n");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"xfy"}));
}

// The log engine narrows %f to float, so 1.0e300 becomes infinity, while sprintv prints it in
// full. Findings are logged before the line that caused them. For %v each of the four values is
// checked: 1.0 passes, and the other three each add a line, the last because 2e5 is above 100000.
TEST_F(LogTest, FloatOverflowPrintsInfAfterTheFloatCheck) {
    LogCapture capture;
    AM_STD::log("%f", 1.0e300);
    AM_STD::log("%f", std::numeric_limits<double>::quiet_NaN());
    const float four[4] = {1.0f, std::numeric_limits<float>::quiet_NaN(), 1e-40f, 2e5f};
    AM_STD::log("%v", four);
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"test_Float infinity at check printfdouble", "inf",
                                        "test_Float NaN at check printfdouble", "NaN", "test_Float NaN at check logging",
                                        "test_Float denormal at check logging",
                                        "test_Float BIGZAHL at 200000.000000 - logging", "1.00 NaN 0.00 200000.00"}));
}

// The message comes first with gaps where values are missing, then one error line with the count.
// That line quotes the format literally, so its directives are not expanded again.
TEST_F(LogTest, MissingOrWrongValuesPrintNothingAndAreLoggedNeverThrown) {
    LogCapture capture;
    EXPECT_NO_THROW(AM_STD::log("a%db%sc%fd"));
    EXPECT_NO_THROW(AM_STD::log("[%s]", 42));
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "abcd");
    EXPECT_EQ(lines[1], "ERROR: AM_STD::log - format \"a%db%sc%fd\" has 3 directive(s) without a value");
    EXPECT_EQ(lines[2], "[]");
    EXPECT_EQ(lines[3], "ERROR: AM_STD::log - format \"[%s]\" has 1 value(s) of the wrong kind");
}

// A default-constructed string has no text at all, unlike one built from "", which prints as empty
// without complaint. The failed assertion leaves its log line, but its throw must not reach the
// caller of log.
TEST_F(LogTest, WideStringWithoutTextFailsTheAssertionInsideTheLogOnly) {
    LogCapture capture;
    AM_String empty;
    EXPECT_NO_THROW(AM_STD::log("<%S>", empty));
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"Assert failed at AM_String line 175: \"string not valid\"", "<>"}));
}

TEST_F(LogTest, LogFormatFillsBracesIntoOneMessage) {
    LogCapture capture;
    AM_STD::logFormat("ERROR: scan single preset file '{}' - {}", std::string("Pad.h2p"), "bad header");
    // fmt::runtime puts off checking the format until the call; as a plain literal, "{:d}" with
    // text would not compile. The exception that fmt then throws must end up as an error line.
    AM_STD::logFormat(fmt::runtime("{:d}"), "not a number");
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ERROR: scan single preset file 'Pad.h2p' - bad header");
    // rfind from position 0 tests for a prefix. The rest of the line is the library's own wording
    // and is left open.
    EXPECT_EQ(lines[1].rfind("ERROR: AM_STD::logFormat - ", 0), 0u) << lines[1];
}

TEST_F(LogTest, AtMost100001MessagesPerProcess) {
    prepareLogFile("");  // a file keeps the 100001 lines off the test's error stream
    // Counting from 0 to 100000 makes 100001 messages, exactly the budget. The next two are
    // dropped without any notice.
    for (int k = 0; k < 100001; ++k)
        AM_STD::logString("m");
    EXPECT_EQ(AM_STD::logMessageCount(), 100001);
    LogCapture capture(false);
    AM_STD::logString("dropped");
    AM_STD::log("dropped %d", 2);
    EXPECT_TRUE(capture.pieces().empty());
    AM_STD::resetLogForTesting();
    // Each message is "m" and a line feed, two bytes, so the size also shows that nothing was
    // added after the budget ran out.
    EXPECT_EQ(fs::file_size(logFile()), 2u * 100001u);
}

TEST_F(LogTest, AssertionLogsThenThrowsTheSameText) {
    LogCapture capture;
    const std::string expected = "Assert failed at AM_STD line 277: \"Out of Memory?\"";
    try {
        AM_STD::assertFailed("AM_STD", 277, "Out of Memory?");
        FAIL() << "no throw";
    } catch (const char* text) {
        EXPECT_EQ(std::string(text), expected);
    }
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{expected}));

    capture.clear();
    int line = 0;
    try {
        // Has to stay directly above the assertion, since the expected line number is this line
        // plus one.
        line = __LINE__ + 1;
        AM_ASSERT(1 + 1 == 3, "arithmetic");
    } catch (const char* text) {
        EXPECT_EQ(std::string(text), "Assert failed at " __FILE__ " line " + std::to_string(line) + ": \"arithmetic\"");
    }
    EXPECT_NO_THROW(AM_ASSERT(true, "never"));
}

TEST_F(LogTest, ConcurrentWritersKeepEveryLineWhole) {
    prepareLogFile("");
    // The thread number must remain a single digit: the checks below expect 302 characters, one
    // digit, a colon and 300 letters, and read the number from the first character.
    constexpr int kThreads = 8, kMessages = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // Longer than one piece, so a line is several writes.
            const std::string body(300, static_cast<char>('a' + t));
            for (int k = 0; k < kMessages; ++k)
                AM_STD::log("%d:%s", t, body);
        });
    for (std::thread& th : threads)
        th.join();
    // Only after all writers are joined may the file be closed and read.
    AM_STD::resetLogForTesting();
    std::ifstream in(logFile());
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ASSERT_EQ(line.size(), 302u) << "line " << count;
        const int t = line[0] - '0';
        // The body has to be the letter of the thread named at the start. Pieces of two threads
        // mixed into one line would show up here or in the length.
        EXPECT_EQ(line.substr(2), std::string(300, static_cast<char>('a' + t)));
        ++count;
    }
    EXPECT_EQ(count, kThreads * kMessages);
}

// A write into the log file that waits (a full disk, a slow network folder) holds up neither a
// timer tick's line nor another thread's: they are handed on, and every line reaches the file in
// order once it takes writes again.
TEST_F(LogTest, AWriteWaitingOnTheFileHoldsUpNoOtherThread) {
    // The log file is a pipe that nobody reads yet: once its buffer is full, a write waits.
    ASSERT_EQ(::mkfifo(logFile().c_str(), 0600), 0);
    // Holding both ends open lets the log open the pipe without waiting for a reader. The
    // non-blocking flag belongs to this descriptor alone: the filling below stops when the pipe is
    // full, while the log's own write really waits.
    const int pipe = ::open(logFile().c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(pipe, 0);
    const std::string filler(4096, 'f');
    // Remembers how much filler lies in front, so that the log's lines can be separated from it at
    // the end.
    size_t filled = 0;
    for (ssize_t n; (n = ::write(pipe, filler.data(), filler.size())) > 0;)
        filled += size_t(n);
    testing::internal::CaptureStderr();
    std::thread waiting([] { AM_STD::logString("first"); });
    // The message is counted just before it is written (the count takes no lock).
    for (int i = 0; i < 5000 && AM_STD::logMessageCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The count rises just before the write, so this pause gives the thread time to get into it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    // Each waits at most until the pipe is read below: a call that waited on the file fails.
    std::future<void> tick = std::async(std::launch::async, [] {
        // While this object lives, the tick hands its line on instead of writing it, and the drain
        // that follows must not wait for the blocked file either.
        const AM_STD::LogHandOff handOff;
        AM_STD::logString("tick");
        AM_STD::drainRealTimeLog();
    });
    // Not an ASSERT: returning here would leave the pipe unread. The future's destructor would
    // then wait for its call, and destroying the unjoined thread would end the process. After a
    // failure the test still has to reach the reading below, which releases the writers.
    EXPECT_EQ(tick.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "a timer tick waits on the file";
    std::future<void> other = std::async(std::launch::async, [] { AM_STD::logString("other"); });
    EXPECT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "another thread waits on the file";

    // The file takes writes again.
    std::string read;
    char buffer[4096];
    // An empty pipe makes read return at once with an error, and the loop pauses and tries again,
    // for about ten seconds at most if the last line never comes.
    for (int i = 0; i < 5000 && read.find("other\n") == std::string::npos; ++i) {
        const ssize_t n = ::read(pipe, buffer, sizeof buffer);
        if (n > 0)
            read.append(buffer, size_t(n));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // By now the pipe has been drained, so the blocked write can finish and none of the three
    // waits forever.
    waiting.join();
    tick.get();
    other.get();
    AM_STD::resetLogForTesting();
    testing::internal::GetCapturedStderr();
    ::close(pipe);
    // substr throws when its start lies beyond the end, so the length is made sure of first.
    ASSERT_GE(read.size(), filled);
    // The lines appear in the order in which they were logged, although the last two were issued
    // while the first was still waiting.
    EXPECT_EQ(read.substr(filled), "first\ntick\nother\n");
}

}  // namespace
