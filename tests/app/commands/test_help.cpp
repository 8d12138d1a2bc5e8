// The Help menu's manual lookup and home page address.
#include <gtest/gtest.h>

#include <fstream>

#include "app/commands/CommandsTestUtil.h"
#include "app/commands/HelpRules.h"

using namespace kv;

// Checks the manual lookup, the choice of a manual reader and the home page address against a
// scratch folder standing in for the program folder. The files appear step by step, and each
// lookup depends on what the steps before it created.
TEST(Help, TheManualIsLookedForInTheProgramFolderThenInManuals)
{
    kvtest::ScratchDir dir;
    const std::string prog = dir.Path().string();
    EXPECT_EQ(FindManual(prog, "Kestrovan_600e.pdf"), "");
    const std::vector<std::string> places = ManualPlaces(prog, "Kestrovan_600e.pdf");
    EXPECT_EQ(places, (std::vector<std::string>{prog + "/Kestrovan_600e.pdf", prog + "/manuals/Kestrovan_600e.pdf"}));
    EXPECT_EQ(ManualMissingText("Document ", "Kestrovan_600e.pdf", " does not exist"),
              "Document Kestrovan_600e.pdf does not exist");
    std::filesystem::create_directories(dir.Path() / "manuals");
    std::ofstream(dir.File("manuals/Kestrovan_600e.pdf")) << "%PDF";
    EXPECT_EQ(FindManual(prog, "Kestrovan_600e.pdf"), prog + "/manuals/Kestrovan_600e.pdf");
    // The copy in manuals stays in place, so this lookup shows that the program folder wins when
    // both hold the file.
    std::ofstream(dir.File("Kestrovan_600e.pdf")) << "%PDF";
    EXPECT_EQ(FindManual(prog, "Kestrovan_600e.pdf"), prog + "/Kestrovan_600e.pdf");
    EXPECT_EQ(FindManual(prog, ""), "");
    // A folder of the manual's name is no manual.
    std::filesystem::create_directories(dir.Path() / "manual.pdf");
    EXPECT_EQ(FindManual(prog, "manual.pdf"), "");
    std::ofstream(dir.File("reader")) << "#!/bin/sh\n";
    // The extension is compared without regard to case, and x.Pdf need not exist; only the
    // reader's own file has to.
    EXPECT_TRUE(UseManualReader(dir.File("reader"), "x.Pdf"));
    EXPECT_FALSE(UseManualReader(dir.File("reader"), "x.txt"));
    EXPECT_FALSE(UseManualReader(dir.File("no-reader"), "x.pdf"));
    EXPECT_FALSE(UseManualReader("", "x.pdf"));
}

// A scheme is recognised in either case and the address is then left as typed. An empty address
// still gets the bare prefix.
TEST(Help, TheHomePageGetsTheWebSchemeUnlessItHasOne)
{
    EXPECT_EQ(HomePageUrl("www.example.org"), "http://www.example.org");
    EXPECT_EQ(HomePageUrl("HTTPS://www.example.org"), "HTTPS://www.example.org");
    EXPECT_EQ(HomePageUrl("http://a"), "http://a");
    EXPECT_EQ(HomePageUrl(""), "http://");
}
