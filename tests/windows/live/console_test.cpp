// The command line: which mode each argument list asks for, the test's arguments, and the
// console modes' German lines.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "live_app_config.h"
#include "live_app_console.h"

using Args = std::vector<std::wstring>;

// The first argument is the program's name, so the mode is looked for in the second place only:
// "x" before "--list" opens the window. The match is exact, and other case, a trailing blank or a
// single dash makes it no mode.
TEST(LiveCommandLine, Dispatch) {
    struct Case {
        Args args;
        LiveLaunch want;
    };
    // An entirely empty list is valid input too. The last row has the five arguments a test needs,
    // but "--list" stands in the mode's place and wins.
    const Case cases[] = {
        {{}, LiveLaunch::Window},
        {{L"ZBVELMORA Live.exe"}, LiveLaunch::Window},
        {{L"ZBVELMORA Live.exe", L"--list"}, LiveLaunch::List},
        {{L"ZBVELMORA Live.exe", L"--list", L"more"}, LiveLaunch::List},
        {{L"ZBVELMORA Live.exe", L"--LIST"}, LiveLaunch::Window},
        {{L"ZBVELMORA Live.exe", L"--list "}, LiveLaunch::Window},
        {{L"ZBVELMORA Live.exe", L"-list"}, LiveLaunch::Window},
        {{L"ZBVELMORA Live.exe", L"x", L"--list"}, LiveLaunch::Window},
        // Three further arguments run the test (five in all) ...
        {{L"ZBVELMORA Live.exe", L"--test", L"*", L"*", L"5"}, LiveLaunch::Test},
        {{L"ZBVELMORA Live.exe", L"--test", L"*", L"*", L"5", L"20"}, LiveLaunch::Test},
        {{L"ZBVELMORA Live.exe", L"--test", L"*", L"*", L"5", L"20", L"x"}, LiveLaunch::Test},
        // ... fewer open the window.
        {{L"ZBVELMORA Live.exe", L"--test", L"*", L"*"}, LiveLaunch::Window},
        {{L"ZBVELMORA Live.exe", L"--test", L"*"}, LiveLaunch::Window},
        {{L"ZBVELMORA Live.exe", L"--test"}, LiveLaunch::Window},
        {{L"ZBVELMORA Live.exe", L"--TEST", L"*", L"*", L"5"}, LiveLaunch::Window},
        {{L"ZBVELMORA Live.exe", L"--list", L"--test", L"*", L"*"}, LiveLaunch::List},
    };
    for (const auto& k : cases) {
        // The rows carry no name, so the joined arguments identify a failing one.
        std::string line;
        for (const auto& a : k.args)
            line += liveUtf8(a) + " | ";
        EXPECT_EQ(liveDispatch(k.args), k.want) << line;
    }
}

// After "--test" come the input query, the output query, the seconds and, optionally, the buffer
// in milliseconds, which is 10 when left out.
TEST(LiveCommandLine, TestArguments) {
    struct Case {
        Args tail; // after "--test"
        double seconds;
        int32_t buffer;
    };
    // Neither number is rejected: reading stops at the first character that does not fit, so
    // "20ms" is 20 and "abc" is 0. The seconds accept an exponent (1e1 is 10), and the buffer
    // saturates at the limits of 32 bits.
    const Case cases[] = {
        {{L"*", L"*", L"3"}, 3.0, 10},
        {{L"*", L"*", L"2.5", L"0"}, 2.5, 0},
        {{L"*", L"*", L"0", L"20ms"}, 0.0, 20},
        {{L"*", L"*", L"5", L"99999999999"}, 5.0, INT_MAX},
        {{L"*", L"*", L"5", L"-99999999999"}, 5.0, INT_MIN},
        {{L"*", L"*", L"abc", L"x"}, 0.0, 0},
        {{L"*", L"*", L" 1e1", L" +7"}, 10.0, 7},
    };
    for (const auto& k : cases) {
        Args args{L"app", L"--test"};
        // Each tail has at least three entries, the same minimum that liveDispatch demands before
        // it chooses the test.
        args.insert(args.end(), k.tail.begin(), k.tail.end());
        const LiveTestArgs t = liveTestArgs(args);
        EXPECT_EQ(t.inQuery, L"*");
        EXPECT_EQ(t.outQuery, L"*");
        EXPECT_DOUBLE_EQ(t.seconds, k.seconds) << liveUtf8(k.tail[2]);
        EXPECT_EQ(t.bufferMs, k.buffer);
    }
    // The queries come through untouched, prefix and umlaut included, so interpreting them is left
    // to the code that looks up the device.
    const LiveTestArgs named = liveTestArgs({L"app", L"--test", L"LOOP:Speak", L"M\u00fcller Out", L"1"});
    EXPECT_EQ(named.inQuery, L"LOOP:Speak");
    EXPECT_EQ(named.outQuery, L"M\u00fcller Out");
}

// The expected bytes are UTF-8. Literals are split after an umlaut where the next letter is a hex
// digit, as in "R\xC3\xBC" "ckrufe", because the escape would otherwise take in the 'c'.
TEST(LiveConsoleText, GermanLines) {
    EXPECT_EQ(liveListLine(true, "Mikrofon", 2, 48000), "EIN  Mikrofon  [2 Kan., 48000 Hz]\n");
    EXPECT_EQ(liveListLine(false, "zb8 (8 Kan\xC3\xA4le)", 8, 44100),
              "AUS  zb8 (8 Kan\xC3\xA4le)  [8 Kan., 44100 Hz]\n");
    // With an empty name both separators remain, two blanks before it and two after.
    EXPECT_EQ(liveListLine(true, "", 1, 0), "EIN    [1 Kan., 0 Hz]\n");
    EXPECT_EQ(liveNotFoundLine(), "Ger\xC3\xA4t nicht gefunden (siehe --list)\n");
    EXPECT_EQ(liveStartFailedLine("Eingang: Ger\xC3\xA4t belegt"),
              "Start fehlgeschlagen: Eingang: Ger\xC3\xA4t belegt\n");

    EXPECT_EQ(liveTestHeader("Monitor of zbin", 44100.0, 441, true, "zbout", 48000.0, 1440),
              "Ein: Monitor of zbin (44100 Hz, Periode 441, float)\nAus: zbout (48000 Hz, Puffer 1440)\n");
    // The rate is rounded, not cut: 47999.6 becomes 48000. The buffer is the largest unsigned
    // 32-bit value, which would appear as -1 if printed as signed.
    EXPECT_EQ(liveTestHeader("a", 47999.6, 0, false, "b", 96000.0, 4294967295u),
              "Ein: a (48000 Hz, Periode 0, int)\nAus: b (96000 Hz, Puffer 4294967295)\n");

    // The seconds follow two blanks in a field at least four wide: 1.0004 prints as three more
    // blanks and "1". The load is a fraction, so 0.0321 becomes 3.2 %.
    EXPECT_EQ(liveTestSecondLine(1.0004, 100, 101, 0, 0, 20.04, 101.14, 0.0321),
              "     1 s: Ein-Pakete 100, Aus-R\xC3\xBC"
              "ckrufe 101, Aussetzer 0, L\xC3\xBC"
              "cken 0, Ring 20.0 ms, Latenz 101.1 ms, DSP 3.2 %\n");
    // Five digits outgrow the field and push the rest to the right. A load of 1.5 is shown as
    // 150.0 %, without a cap.
    EXPECT_EQ(liveTestSecondLine(12345.4, INT_MAX, -1, 7, 2, 0.0, 0.0, 1.5),
              "  12345 s: Ein-Pakete 2147483647, Aus-R\xC3\xBC"
              "ckrufe -1, Aussetzer 7, L\xC3\xBC"
              "cken 2, Ring 0.0 ms, Latenz 0.0 ms, DSP 150.0 %\n");

    EXPECT_EQ(liveTestFinalLine(true, 0, 0.0321, false, "ignored"), "Test: OK (Aussetzer 0, h\xC3\xB6"
                                                                    "chste DSP-Last 3.2 %)\n");
    // The error text ends in a percent sign that has to come out literally, so it must be passed
    // as data and not as a format.
    EXPECT_EQ(liveTestFinalLine(false, 2, 0.0, true, "Ausgang: Ger\xC3\xA4t ung\xC3\xBCltig 100%"),
              "Test: FEHLER (Aussetzer 2, h\xC3\xB6"
              "chste DSP-Last 0.0 %, Ausgang: Ger\xC3\xA4t ung\xC3\xBCltig 100%)\n");
    // The first flag alone decides between OK and FEHLER, even with no dropouts. Without the error
    // flag the text "x" is left out.
    EXPECT_EQ(liveTestFinalLine(false, 0, 0.0, false, "x"), "Test: FEHLER (Aussetzer 0, h\xC3\xB6"
                                                            "chste DSP-Last 0.0 %)\n");
}
