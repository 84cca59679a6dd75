// The Windows plug-in's parameter objects: the texts they show for values and the values they read from
// typed texts (the shared mapping underneath is tested in tests/vst3).
#include "test_host.h"

#include "param_record.h"

#include <cmath>

#include <gtest/gtest.h>

#include "zb_vst3.h"

using namespace zbtest;

namespace {

ZBParam* makeParam(int id) {
    ParameterInfo pi{};
    pi.id = ParamID(id);
    pi.stepCount = zbStepCount(rec(id));
    return new ZBParam(pi, rec(id));
}

std::u16string text(int id, double n) {
    IPtr<ZBParam> p(makeParam(id), false);
    String128 s;
    p->toString(n, s);
    return u16(s);
}

// UTF-16 of a UTF-16 literal in the SDK's character type.
std::vector<TChar> tchars(const std::u16string& s) {
    std::vector<TChar> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

} // namespace

TEST(Vst3Params, ValueTexts) {
    struct Row {
        int id;
        double n;
        std::u16string text;
    };
    const double n5ms = zbNormalize(rec(25), 5.0), n15ms = zbNormalize(rec(25), 15.0);
    const Row rows[] = {
        {5, 0.5, u"77"},           {5, 1.0, u"150"},         {17, 1.0, u"20.00 k"}, {17, 0.0, u"2.00 k"},
        {39, 0.49, u"R\u00f6hre"}, {39, 0.5, u"Transistor"}, {47, 0.7, u"96 kHz"},  {47, 0.2, u"aus"},
        {0, 0.5, u"an"},           {0, 0.49, u"aus"},        {25, n5ms, u"5.0"},    {25, n15ms, u"15"},
        {44, 0.75, u"-6.0"},       {12, 0.5, u"0"},          {6, 0.35, u"35"},      {1, 0.5, u"-18.0"},
        {24, 0.0, u"1.0"},         {29, 2.0, u"18.0"}, // clamped
    };
    for (const Row& r : rows)
        EXPECT_EQ(text(r.id, r.n), r.text) << r.id << " at " << r.n;
}

TEST(Vst3Params, TypedTexts) {
    struct Row {
        int id;
        std::u16string typed;
        bool ok;
        double n;
    };
    const Row rows[] = {
        {39, u"t", true, 1.0},
        {39, u"R\u00f6hre", true, 0.0}, // its first letter
        {47, u"aus", false, 0.0},       // no digits
        {47, u"96 kHz", true, 1.0},     // 96 clamped to the range
        {0, u"ON", true, 1.0},
        {0, u" off", true, 0.0},
        {0, u"1", true, 1.0},
        {0, u"an ", false, 0.0}, // not the whole word, and no digit
        {44, u"\u22126 dB", true, 0.75},
        {44, u"-6,0", true, 0.75},
        {22, u"1,5 khz", true, 1.0}, // 1500 Hz, clamped to 150
        {17, u"5.5K", true, zbNormalize(rec(17), 5500.0)},
        {29, u"+4.5", true, 0.25},
        {29, u"  .9", true, 0.05},
        {29, u"-", false, 0.0},
        {29, u"dB", false, 0.0},
        {29, u"", false, 0.0},
        {29, u"1.2.3", true, 1.2 / 18.0}, // the number ends at the second separator
    };
    for (const Row& r : rows) {
        IPtr<ZBParam> p(makeParam(r.id), false);
        double n = -7.0;
        const auto t = tchars(r.typed);
        EXPECT_EQ(p->fromString(t.data(), n), r.ok) << r.id;
        if (r.ok)
            EXPECT_NEAR(n, r.n, 1e-12) << r.id;
        else
            EXPECT_EQ(n, -7.0) << r.id; // the host's value stays
    }
    IPtr<ZBParam> p(makeParam(29), false);
    double n = 0.0;
    EXPECT_FALSE(p->fromString(nullptr, n));
    EXPECT_EQ(p->toPlain(0.25), 0.25);
    EXPECT_EQ(p->toNormalized(0.25), 0.25);
}
