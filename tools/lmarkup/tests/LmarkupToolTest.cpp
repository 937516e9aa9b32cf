// lmarkup end to end: the real program, fed through files and standard input.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Tests the built lmarkup program end to end: each run goes through the shell via popen, with
// standard input redirected from a file and stderr discarded, and the exit status and stdout are
// compared byte for byte. SetUp creates a private folder with mkdtemp, File writes inputs into it,
// and TearDown deletes it. Outputs checks a table of option and input cases against exact
// renderings. SmileysSpecialsAndUtf8 covers the exception list, the custom handlers and --utf8
// conversion. FilesAndExitStatus covers several files, unreadable files and bad arguments.
struct ToolRun {
    // Stays -1 when popen fails or the program did not exit normally.
    int status = -1;
    std::string out;
};

class LmarkupTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so the array then holds the folder's real path.
        char pattern[] = "/tmp/lmarkup-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    // The path is single-quoted for the shell; the folder and everything written into it is
    // removed.
    void TearDown() override { std::system(("rm -rf '" + m_folder + "'").c_str()); }

    // Writes content in binary so CR LF pairs and raw high bytes reach lmarkup unchanged; returns
    // the full path.
    std::string File(const std::string& name, const std::string& content)
    {
        const std::string path = m_folder + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Runs lmarkup with the arguments, standard input from `input`, and collects standard output.
    ToolRun Lmarkup(const std::vector<std::string>& args, const std::string& input = "")
    {
        // Standard input always comes from a file, even an empty one, so the program never waits
        // on a terminal.
        const std::string in = File("stdin.txt", input);
        // The program path and each argument are single-quoted so spaces, '<', '>' and '|' reach
        // lmarkup literally instead of being read by the shell.
        std::string command = std::string("'") + LMARKUP_PATH + "'";
        for (const std::string& arg : args)
            command += " '" + arg + "'";
        // stderr goes to /dev/null, so `out` holds only standard output; this lets usage errors be
        // checked as empty output.
        command += " < '" + in + "' 2>/dev/null";
        ToolRun run;
        std::FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return run;
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            run.out.append(buffer, n);
        const int status = pclose(pipe);
        // The 0 to 255 exit code is extracted only for a normal exit; a program killed by a signal
        // counts as -1.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    std::string m_folder;
};

// The HTML prefix the parser writes for its default black colour, Arial face and 11pt size, as the
// expected outputs show.
const std::string kHead = "<font color=#000000><font face=\"Arial\"><font style=\"font-size: 11pt\">";

TEST_F(LmarkupTool, Outputs)
{
    // Each case expects exit status 0. Two cases show the line splitting: "a\r\r\nb\r" with --each
    // yields "a\r\n" and "b\r\n", because only one CR before the LF is removed and a final CR
    // stays text, and without --each two lines run together, as "Hithere" shows.
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string expected;
    } cases[] = {
        {{}, "<b>Hi</b> x\n", kHead + "<b>Hi</b>&nbsp;x<br>"},
        {{"--to", "plain"}, "<b>Hi</b>\r\nthere\n", "Hithere"},
        {{"--to", "plain", "--each"}, "<b>Hi</b>\r\n\nthere", "Hi\n\nthere\n"},
        {{"--to", "plain", "--each"}, "a\r\r\nb\r", "a\r\nb\r\n"},
        {{"--to", "markup", "--no-close-paragraph"}, "<red>a", "\x1b[#FF0000m<font face=\"Arial\"><font size=11>a"},
        {{"--to", "rtf", "--font", "Verdana", "--font-size", "10.5", "--skip-colors"}, "<red>a\n",
         "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Verdana;}}\r\n{\\colortbl ;\\red0\\green0\\blue0;}\r\n"
         "\\viewkind4\\uc1\\pard\\cf1\\f0\\fs21 a \\par \\f0}"},
        {{"--each", "--max-result-len", "100", "--no-close-paragraph"}, "a b\nc\n", kHead + "a b\n" + kHead + "c\n"},
        {{"--ansi-level", "1", "--to", "plain", "--each"}, "\x1b[1;31mred\n", "red\n"},
        {{"--to", "markup", "--no-close-paragraph", "--ansi-level", "1"}, "\x1b[1;31mred",
         "\x1b[#FF0000m<font face=\"Arial\"><font size=11><b>red"},
        {{"--to", "markup", "--no-close-paragraph", "--max-font-size", "30"}, "<font size=24>a",
         "\x1b[#000000m<font face=\"Arial\"><font size=24>a"},
        {{"--to", "plain", "--sound-tag", "play="}, "<play=x>y", "<play=x>y"},
        {{"--to", "markup", "--skip-fonts", "--no-close-paragraph"}, "<font face=x>a", "\x1b[#000000m<font face=\"Arial\"><font size=11>a"},
        // Lines are assignments: a code cut at a line end goes on in the next line.
        {{"--to", "markup", "--no-close-paragraph"}, "a\x1b[1\nmb", "\x1b[#000000m<font face=\"Arial\"><font size=11>a<b>b"},
        // HTML safety holds through the tool too.
        {{"--each", "--no-close-paragraph"}, "\x1b[lmjavascript:alert('x')\x1b[xlm\n",
         "<font color=#0000FF><font face=\"Arial\"><font style=\"font-size: 11pt\"><u>javascript:alert(&#39;x&#39;)</u>\n"},
    };
    // The input string labels any failure, since several cases share options.
    for (const Case& c : cases) {
        const ToolRun run = Lmarkup(c.args, c.input);
        EXPECT_EQ(run.status, 0) << c.input;
        EXPECT_EQ(run.out, c.expected) << c.input;
    }
}

TEST_F(LmarkupTool, SmileysSpecialsAndUtf8)
{
    // The first line's CR LF is removed, the second replacement holds UTF-8 bytes, and "no tab
    // here" is skipped because it has no tab.
    const std::string smileys = File("smileys.txt", ":)\tsmile\r\n<3\t\xe2\x82\xac heart\nno tab here\n");
    // Plain output installs no handler, so the smiley writes nothing and "a:)b" becomes "ab".
    ToolRun run = Lmarkup({"--smileys", smileys, "--to", "plain", "--each"}, "a:)b\n");
    EXPECT_EQ(run.out, "ab\n");
    // With the HTML handler, the smiley and the sound become img tags; the sound's alt text keeps
    // the ".wav" the parser gives it.
    run = Lmarkup({"--smileys", smileys, "--specials", "--each", "--no-close-paragraph"}, ":)<snd=ding>\n");
    EXPECT_EQ(run.out, "<img class=smiley alt=\"smile\"><img class=sound alt=\"ding.wav\">" + kHead + "&lt;snd=ding&gt;\n");
    // --no-emoticons leaves ":)" as text even though the list matches it.
    run = Lmarkup({"--smileys", smileys, "--no-emoticons", "--specials", "--to", "markup", "--no-close-paragraph"}, ":)");
    EXPECT_EQ(run.out, "\x1b[#000000m<font face=\"Arial\"><font size=11>:)");
    // Without --utf8, the replacement's UTF-8 bytes are written unchanged inside the RTF brackets.
    run = Lmarkup({"--smileys", smileys, "--specials", "--to", "rtf", "--no-close-paragraph"}, "<3");
    EXPECT_NE(run.out.find("\\pard[\xe2\x82\xac heart]\r\n}"), std::string::npos) << run.out; // bytes pass as they are
    // With --utf8 the input and the list are Windows-1252 inside and UTF-8 outside.
    run = Lmarkup({"--smileys", smileys, "--specials", "--utf8", "--to", "markup", "--no-close-paragraph"}, "<3 caf\xc3\xa9");
    EXPECT_EQ(run.out, "\xe2\x82\xac heart\x1b[#000000m<font face=\"Arial\"><font size=11> caf\xc3\xa9");
    run = Lmarkup({"--to", "plain"}, "caf\xe9");
    EXPECT_EQ(run.out, "caf\xe9");
    // A lone 0xE9 byte is not valid UTF-8, and under --utf8 it comes out as "?".
    run = Lmarkup({"--to", "plain", "--utf8"}, "caf\xe9");
    EXPECT_EQ(run.out, "caf?");
}

TEST_F(LmarkupTool, FilesAndExitStatus)
{
    const std::string first = File("one.txt", "<b>a\n");
    const std::string second = File("two.txt", "b\n");
    // --each renders each line separately across both files, giving one output line per input
    // line.
    ToolRun run = Lmarkup({"--to", "plain", "--each", first, second});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "a\nb\n");
    // The missing middle file gives status 1, yet both other files are still rendered, as "ab".
    run = Lmarkup({"--to", "plain", first, m_folder + "/missing.txt", second});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "ab");
    // An unreadable smiley list exits with 1 before any input is read.
    run = Lmarkup({"--smileys", m_folder + "/missing.txt"}, "x");
    EXPECT_EQ(run.status, 1);
    // Every one of these argument sets must exit 64 with nothing on stdout, because the usage text
    // goes only to stderr.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"--to", "pdf"}, {"--to"}, {"--ansi-level", "x"}, {"--max-font-size", "99999"},
             {"--font-size", "big"}, {"--smileys"}}) {
        run = Lmarkup(bad, "x");
        EXPECT_EQ(run.status, 64) << bad.front();
        EXPECT_EQ(run.out, "") << bad.front();
    }
    run = Lmarkup({"--help"});
    EXPECT_EQ(run.status, 0);
    // rfind with position 0 tests whether the output starts with the usage line.
    EXPECT_EQ(run.out.rfind("lmarkup [options] [FILE...]\n", 0), 0u);
}

} // namespace
