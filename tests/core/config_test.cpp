// The configuration file's reading and writing rules, and the registry
// fallback when the file cannot be read.
#include <filesystem>

#include "support/library_fixture.h"

// Text returns the whole of Tervale.cfg from the fixture's folder, so a test can compare the file
// byte for byte after a write, line ends included.
class ConfigFileTest : public LibraryTest {
protected:
    std::string Text() const { return hcytest::ReadFile(dir_.file("Tervale.cfg")); }
};

TEST_F(ConfigFileTest, KeysMatchByPrefixAndTakeEverythingAfterOneCharacter) {
    WriteConfig("[ARC164]\nMinFreqX=1\nMinFreq=2\nMaxFreq = 5\nGuardFreq\nTODToneWav=a=b.wav\n");
    // Keys match by prefix, so "MinFreqX=1" answers for MinFreq. The value is everything after the
    // one character that follows the key name, here "=1", which GetProfileInt reads as 0 rather
    // than the default 9.
    EXPECT_EQ(theApp.GetProfileString("ARC164", "MinFreq", "d"), "=1");
    EXPECT_EQ(theApp.GetProfileInt("ARC164", "MinFreq", 9), 0);
    // Here the skipped character is the blank, which leaves "= 5"; that also reads as 0.
    EXPECT_EQ(theApp.GetProfileString("ARC164", "MaxFreq", "d"), "= 5");
    EXPECT_EQ(theApp.GetProfileInt("ARC164", "MaxFreq", 9), 0);
    EXPECT_EQ(theApp.GetProfileString("ARC164", "GuardFreq", "d"), "");  // key alone
    // Only one character is skipped, so any later '=' stays part of the value.
    EXPECT_EQ(theApp.GetProfileString("ARC164", "TODToneWav", "d"), "a=b.wav");
    EXPECT_EQ(theApp.GetProfileString("ARC164", "Missing", "d"), "d");
    EXPECT_EQ(theApp.GetProfileInt("Nowhere", "MinFreq", 9), 9);
}

// A header must equal the bracketed name, so "[ARC164] " with its trailing blank is not ARC164. A
// section ends at the first later line holding both brackets, even a comment line, and only the
// first copy of a section is searched.
TEST_F(ConfigFileTest, SectionLinesMatchExactlyAndEndAtBracketedLines) {
    WriteConfig(
        "[ARC164] \nMinFreq=1\n"
        "[ARC186]\nMinAMFreq=2\n; [note] ends it\nMaxAMFreq=3\n"
        "[ARC186]\nMaxAMFreq=4\n");
    EXPECT_EQ(theApp.GetProfileInt("ARC164", "MinFreq", -1), -1);  // trailing blank
    EXPECT_EQ(theApp.GetProfileInt("ARC186", "MinAMFreq", -1), 2);
    // The line with "[" and "]" ends the section; the second copy is ignored.
    EXPECT_EQ(theApp.GetProfileInt("ARC186", "MaxAMFreq", -1), -1);
}

// Leading blanks are skipped and parsing stops at the first non-digit, so "  -42xyz" gives -42.
// Text with no digits gives 0 rather than the default, and a number too large for int clamps to
// INT_MAX.
TEST_F(ConfigFileTest, IntegersReadLikeTheCLibraryWithoutOverflow) {
    WriteConfig("[Network]\nRecvBuf=  -42xyz\nQFlush=abc\nPrimPort=99999999999999\n");
    EXPECT_EQ(theApp.GetProfileInt("Network", "RecvBuf", 0), -42);
    EXPECT_EQ(theApp.GetProfileInt("Network", "QFlush", 7), 0);
    EXPECT_EQ(theApp.GetProfileInt("Network", "PrimPort", 0), INT_MAX);
}

TEST_F(ConfigFileTest, CrLfFilesReadAndKeepTheirLineEnds) {
    // The carriage returns stay part of each line. The read still finds 3, and the write replaces
    // only the digit, keeping every "\r\n".
    WriteConfig("; comment\r\n[Radio]\r\nSquelchLevel=3\r\n");
    EXPECT_EQ(theApp.GetProfileInt("Radio", "SquelchLevel", 7), 3);
    EXPECT_EQ(theApp.WriteProfileInt("Radio", "SquelchLevel", 4), 1);
    EXPECT_EQ(Text(), "; comment\r\n[Radio]\r\nSquelchLevel=4\r\n");

    // A last section line still ending in carriage returns is the section:
    // a key written there is read back, not lost behind a second copy.
    WriteConfig("\nD\n[DIS_IDs]\r\r");
    // The file ends in "[DIS_IDs]\r\r" with no newline. The write must take that line as the
    // header so that the read straight after it finds 4321.
    EXPECT_EQ(theApp.WriteProfileInt("DIS_IDs", "HostID", 4321), 1);
    EXPECT_EQ(theApp.GetProfileInt("DIS_IDs", "HostID", -1), 4321);
}

TEST_F(ConfigFileTest, WritesInsertReplaceAndAppend) {
    // SiteID's longer old value is replaced in place by 7. The missing HostID is inserted right
    // after the DIS_IDs header, ahead of SiteID. The missing Network section is appended at the
    // end after a blank line, and the other lines are left as they were.
    WriteConfig("; keep me\n[DIS_IDs]\nSiteID=12345\n\n[Other]\nx=1\n");
    EXPECT_EQ(theApp.WriteProfileInt("DIS_IDs", "SiteID", 7), 1);                // shorter value
    EXPECT_EQ(theApp.WriteProfileInt("DIS_IDs", "HostID", 9), 1);                // missing key
    EXPECT_EQ(theApp.WriteProfileString("Network", "BindAdx", "127.0.0.1"), 1);  // new section
    EXPECT_EQ(Text(),
              "; keep me\n[DIS_IDs]\nHostID=9\nSiteID=7\n\n[Other]\nx=1\n"
              "\n[Network]\nBindAdx=127.0.0.1\n");
    EXPECT_EQ(theApp.GetProfileString("Network", "BindAdx", ""), "127.0.0.1");
}

TEST_F(ConfigFileTest, WritesGoToTheFirstCopyOfASection) {
    // Only the first copy of [S] is written, the same copy reads search; the second a=2 stays.
    WriteConfig("[S]\na=1\n[S]\na=2\n");
    EXPECT_EQ(theApp.WriteProfileInt("S", "a", 3), 1);
    EXPECT_EQ(Text(), "[S]\na=3\n[S]\na=2\n");
}

TEST_F(ConfigFileTest, FolderComesFromTheRegistryPathValue) {
    hcytest::TempDir other;
    hcytest::WriteFile(other.file("Tervale.cfg"), "[Radio]\nSquelchLevel=2\n");
    WriteConfig("[Radio]\nSquelchLevel=9\n");
    EXPECT_EQ(theApp.GetProfileInt("Radio", "SquelchLevel", 7), 9);  // working folder
    // Once the registry's ConfigFile Path value names another folder, the Tervale.cfg there
    // answers instead of the working folder's.
    ASSERT_TRUE(plat::RegWriteString("ConfigFile", "Path", other.path().c_str()));
    EXPECT_EQ(theApp.GetProfileInt("Radio", "SquelchLevel", 7), 2);
    // The Path value is never read from the file.
    hcytest::WriteFile(other.file("Tervale.cfg"),
                       "[ConfigFile]\nPath=/nowhere\n[Radio]\nSquelchLevel=1\n");
    EXPECT_EQ(theApp.GetProfileInt("Radio", "SquelchLevel", 7), 1);
}

TEST_F(ConfigFileTest, WithoutAFileTheRegistryStandsInAndNoFileIsCreated) {
    // With no file, reads give the default, writes still return 1, and later reads return the
    // written values.
    EXPECT_EQ(theApp.GetProfileInt("Radio", "SquelchLevel", 7), 7);
    EXPECT_EQ(theApp.WriteProfileInt("Radio", "SquelchLevel", 3), 1);
    EXPECT_EQ(theApp.GetProfileInt("Radio", "SquelchLevel", 7), 3);
    EXPECT_EQ(theApp.WriteProfileString("Network", "BindAdx", "127.0.0.1"), 1);
    EXPECT_EQ(theApp.GetProfileString("Network", "BindAdx", ""), "127.0.0.1");
    // No file appears; the written value sits in the registry, as RegGetInt shows.
    EXPECT_FALSE(std::filesystem::exists(dir_.file("Tervale.cfg")));
    EXPECT_EQ(plat::RegGetInt("Radio", "SquelchLevel", 0), 3);
}
