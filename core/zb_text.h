/* ZBVELMORA user-interface texts: one constant table in four languages, shared by every
   editor and application. Plain data; the current language is decided by zbLang(). */
#ifndef ZB_TEXT_H
#define ZB_TEXT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Language index: the column of kZBText. English is the fallback for any other index. */
enum { ZB_LANG_DE = 0, ZB_LANG_EN = 1, ZB_LANG_ES = 2, ZB_LANG_ZH = 3, ZB_LANG_COUNT = 4 };

/* Rows of kZBText. */
typedef enum ZbTextId {
    ZBT_ON = 0,
    ZBT_OFF,
    ZBT_SAVE,
    ZBT_MODIFIED,
    ZBT_LATENCY,
    ZBT_NO_DATA,
    ZBT_PRESET,
    ZBT_OUTPUT,
    ZBT_OVERSAMPLING,
    ZBT_BYPASS,
    ZBT_AUTO,
    ZBT_LANGUAGE,
    ZBT_RIDER,
    ZBT_BASS,
    ZBT_SMART_EQ,
    ZBT_TRANSIENT,
    ZBT_BASS_COMP,
    ZBT_SATURATION,
    ZBT_LIMITER,
    ZBT_TARGET,
    ZBT_RANGE,
    ZBT_ATTACK,
    ZBT_RELEASE,
    ZBT_FREQ,
    ZBT_AMOUNT,
    ZBT_CHARACTER,
    ZBT_ORIGINAL,
    ZBT_RECOVER,
    ZBT_TAME,
    ZBT_BRIGHTEN,
    ZBT_BOOM,
    ZBT_BIAS,
    ZBT_MAX,
    ZBT_FROM,
    ZBT_TO,
    ZBT_SUSTAIN,
    ZBT_BELOW,
    ZBT_THRESHOLD,
    ZBT_RATIO,
    ZBT_MAKEUP,
    ZBT_DRIVE,
    ZBT_MIX,
    ZBT_CEILING,
    ZBT_LOOKAHEAD,
    ZBT_RIDER_GAIN,
    ZBT_HARMONICS,
    ZBT_EQ_ACTIVITY,
    ZBT_GAIN,
    ZBT_BASS_GR,
    ZBT_GR,
    ZBT_ATTACK_DECAY,
    ZBT_TUBE,
    ZBT_TRANSISTOR,
    ZBT_LIMITER_AUTO_TIP,
    ZBT_PRESET_BASIS,
    ZBT_PRESET_CLUB_LOUD,
    ZBT_PRESET_SMALL_PA,
    ZBT_PRESET_LOUNGE,
    ZBT_PRESET_PROTECT_ONLY,
    ZBT_FACTORY_PRESETS,
    ZBT_USER_PRESETS,
    ZBT_NO_USER_PRESETS,
    ZBT_SAVE_CURRENT,
    ZBT_DELETE_USER_PRESET,
    ZBT_DELETE,
    ZBT_CANCEL,
    ZBT_DIALOG_SAVE,
    ZBT_SAVE_PRESET_TITLE,
    ZBT_SAVE_PRESET_INFO,
    ZBT_DELETE_PRESET_QUESTION,
    ZBT_CANNOT_UNDO,
    ZBT_USER_SUFFIX,
    ZBT_INPUT_SOURCE,
    ZBT_OUTPUT_PLAYBACK,
    ZBT_BUFFER_LABEL,
    ZBT_START,
    ZBT_STOP,
    ZBT_START_WHEN_OPENED,
    ZBT_NO_INPUT,
    ZBT_NO_OUTPUT,
    ZBT_BUFFER,
    ZBT_ERROR,
    ZBT_DROPOUTS,
    ZBT_LATENCY_STATUS,
    ZBT_INCL_SYNC,
    ZBT_INCL_PLUGIN,
    ZBT_STOPPED,
    ZBT_DEVICE_LOST_WAITING,
    ZBT_NO_DEVICE_SELECTED,
    ZBT_LOAD_FAILED,
    ZBT_UI_CREATE_FAILED,
    ZBT_QUIT,
    ZBT_MENU_EDIT,
    ZBT_CUT,
    ZBT_COPY,
    ZBT_PASTE,
    ZBT_SELECT_ALL,
    ZBT_CHANNELS,
    ZBT_SMALLEST,
    ZBT_BUILT_IN,
    ZBT_VIRTUAL,
    ZBT_AGGREGATE,
    ZBT_ERR_DEVICE_NOT_RUNNING,
    ZBT_ERR_DEVICE_GONE,
    ZBT_ERR_DEVICE_HOGGED,
    ZBT_ERR_NO_MIC_ACCESS,
    ZBT_ERR_NO_MIC_ACCESS_WIN,
    ZBT_ERR_DEVICE_ERROR,
    ZBT_ERR_DEVICE_START,
    ZBT_ERR_NO_INPUT_CHANNELS,
    ZBT_ERR_NO_OUTPUT_CHANNELS,
    ZBT_ERR_BUFFER_TOO_LARGE,
    ZBT_ERR_RATE_UNKNOWN,
    ZBT_ERR_PLUGIN_START,
    ZBT_ERR_DEVICE_EXCLUSIVE,
    ZBT_ERR_DEVICE_INVALIDATED,
    ZBT_ERR_FORMAT_UNSUPPORTED,
    ZBT_ERR_AUDIO_SERVICE,
    ZBT_ERR_DEVICE_OPEN,
    ZBT_ERR_FEEDBACK_LOOP,
    ZBT_INPUT_PREFIX,
    ZBT_OUTPUT_PREFIX,
    ZBT_ERR_DEVICE_REFUSES,
    ZBT_COUNT
} ZbTextId;

/* The text of row r in language l is kZBText[r * ZB_LANG_COUNT + l]: static UTF-8, never empty. */
extern const char* const kZBText[]; /* ZBT_COUNT * ZB_LANG_COUNT entries */

/* Per language: code ("de" ...), language button title ("DE" ...), language menu name
   ("Deutsch" ...) and the text locale of the Windows drawing layer ("de-de" ...). */
extern const char* const kZBLangIso[ZB_LANG_COUNT];
extern const char* const kZBLangCode[ZB_LANG_COUNT];
extern const char* const kZBLangMenuName[ZB_LANG_COUNT];
extern const char* const kZBLangLocale[ZB_LANG_COUNT];

/* A language index as a column: 4 or more, read unsigned (so any negative too), is English. */
static inline int zbLangColumn(int lang) {
    return (unsigned)lang < (unsigned)ZB_LANG_COUNT ? lang : ZB_LANG_EN;
}

/* The text of a row in the given language (with the English fallback). */
static inline const char* zbTextIn(int row, int lang) {
    return kZBText[row * ZB_LANG_COUNT + zbLangColumn(lang)];
}

#ifdef __cplusplus
}
#endif

#endif
