/* ZBVELMORA DSP core: the public C interface shared by every deliverable. */
#ifndef ZBC_H
#define ZBC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The C boundary between a host and the DSP chain. A caller holds an opaque instance, sets float
   parameters by index, passes channel buffers through zbc_process and copies out one flat block of
   measurements for display. Plain C types alone cross this boundary, so the instance's layout can
   change without touching callers, whereas parameter numbers and the block's layout cannot. */
typedef struct ZbcInstance ZbcInstance;

/* Parameter ids: the index of the record in the parameter table. */
enum {
    /* Stored states are arrays indexed by these ids, and an older one may hold just the first
       values. New ids therefore go at the end, before ZBP_COUNT; renumbering would load old values
       into the wrong parameters. */
    ZBP_RIDER_ON = 0,
    ZBP_RIDER_TARGET = 1,
    ZBP_RIDER_RANGE = 2,
    /* Keeps its slot because migrateRider derives rider attack and release (45 and 46) from it for
       short states. */
    ZBP_RIDER_SPEED_OLD = 3,
    ZBP_BASS_ON = 4,
    ZBP_BASS_FREQ = 5,
    ZBP_BASS_AMOUNT = 6,
    ZBP_BASS_CHARACTER = 7,
    ZBP_BASS_ORIGINAL = 8,
    ZBP_EQ_ON = 9,
    ZBP_EQ_RECOVER = 10,
    ZBP_EQ_TAME = 11,
    ZBP_EQ_BIAS = 12,
    ZBP_EQ_BRIGHTEN = 13,
    ZBP_EQ_BOOM = 14,
    ZBP_EQ_MAX = 15,
    ZBP_EQ_LOW_LIMIT = 16,
    ZBP_EQ_HIGH_LIMIT = 17,
    ZBP_TRANS_ON = 18,
    ZBP_TRANS_ATTACK = 19,
    ZBP_TRANS_SUSTAIN = 20,
    ZBP_BCOMP_ON = 21,
    ZBP_BCOMP_FREQ = 22,
    ZBP_BCOMP_THRESHOLD = 23,
    ZBP_BCOMP_RATIO = 24,
    ZBP_BCOMP_ATTACK = 25,
    ZBP_BCOMP_RELEASE = 26,
    ZBP_BCOMP_MAKEUP = 27,
    ZBP_LIM_ON = 28,
    ZBP_LIM_DRIVE = 29,
    ZBP_LIM_CEILING = 30,
    ZBP_LIM_LOOKAHEAD = 31,
    ZBP_LIM_RELEASE = 32,
    /* Meters are recognised by their flag, not by an id range: 42 is one too. applyState skips
       them. */
    ZBP_METER_RIDER = 33,
    ZBP_METER_EQ = 34,
    ZBP_METER_BCOMP = 35,
    ZBP_METER_LIM = 36,
    ZBP_BCOMP_AUTO_MAKEUP = 37,
    ZBP_SAT_ON = 38,
    ZBP_SAT_TYPE = 39,
    ZBP_SAT_DRIVE = 40,
    ZBP_SAT_MIX = 41,
    ZBP_METER_SAT = 42,
    ZBP_LIM_AUTO = 43,
    ZBP_OUTPUT = 44,
    ZBP_RIDER_ATTACK = 45,
    ZBP_RIDER_RELEASE = 46,
    ZBP_OVERSAMPLING = 47,
    ZBP_COUNT = 48
};

/* Parameter groups (not in chain order). */
enum {
    ZBG_RIDER = 1,
    ZBG_BASS = 2,
    ZBG_EQ = 3,
    ZBG_TRANSIENTS = 4,
    ZBG_BASS_COMP = 5,
    ZBG_LIMITER = 6,
    ZBG_METERS = 7,
    ZBG_SATURATION = 8,
    ZBG_OUTPUT = 9
};

/* Audio Unit unit codes used by the table. */
enum {
    ZBU_GENERIC = 0,
    /* Values of this unit are rounded, halves away from zero: 1.5 becomes 2. */
    ZBU_INDEXED = 1,
    ZBU_BOOLEAN = 2,
    ZBU_PERCENT = 3,
    ZBU_SECONDS = 4,
    ZBU_HERTZ = 8,
    ZBU_DECIBELS = 13,
    ZBU_MILLISECONDS = 24,
    ZBU_RATIO = 25,
    ZBU_CUSTOM = 26
};

typedef struct ZbcParamInfo {
    const char* name;     /* UTF-8 id-name */
    const char* title;    /* UTF-8 display title, or null */
    const char* unitName; /* UTF-8 unit text, or null */
    uint32_t unit;
    /* A NaN becomes def; other values are clamped to min and max. */
    float min, max, def;
    int isLog;
    int isMeter;
    int group;
} ZbcParamInfo;

#define ZBC_VIZ_VERSION 4u
#define ZBC_VIZ_BANDS 64

/* The visualisation block: copied as raw bytes, so its layout is a format (1608 bytes). */
typedef struct ZbcViz {
    /* Every member is four bytes wide, so there is no padding: 20 + 6 * 64 * 4 + 28 + 16 + 8 =
       1608. */
    uint32_t version;
    uint32_t nb;
    uint32_t counter;
    float sampleRate;
    float latencyMs;
    float fc[ZBC_VIZ_BANDS];
    float q[ZBC_VIZ_BANDS];
    float eqGain[ZBC_VIZ_BANDS];
    float bandDb[ZBC_VIZ_BANDS];
    float recDb[ZBC_VIZ_BANDS];
    float tameDb[ZBC_VIZ_BANDS];
    float riderDb;
    float trGainDb;
    float bcGrDb;
    float limGrDb;
    float bassHarmDb;
    float inPeakDb;
    float outPeakDb;
    float inPk[2];
    float outPk[2];
    float limAutoDb;
    float procRate;
} ZbcViz;

ZbcInstance* zbc_create(void);
void zbc_destroy(ZbcInstance* inst);
int zbc_prepare(ZbcInstance* inst, double sampleRate, int maxFrames, int channels);
void zbc_reset(ZbcInstance* inst);
void zbc_set_param(ZbcInstance* inst, unsigned id, float value);
float zbc_get_param(ZbcInstance* inst, unsigned id);
/* Bypass fades to the input delayed by the reported latency, so timing holds. */
void zbc_set_bypass(ZbcInstance* inst, int on);
int zbc_get_bypass(ZbcInstance* inst);
void zbc_process(ZbcInstance* inst, float** channels, int numChannels, int numFrames);
double zbc_latency_seconds(ZbcInstance* inst);
/* dest needs room for a whole ZbcViz. */
void zbc_get_viz(ZbcInstance* inst, void* dest);
int zbc_param_info(unsigned id, ZbcParamInfo* out);

#ifdef __cplusplus
}
#endif

#endif
