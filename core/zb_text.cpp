// The user-interface texts: row by row, German, English, Spanish, Chinese.
#include "zb_text.h"

extern "C" {

// Index l means the same language here, in the three arrays below and within a row of kZBText: 0
// German, 1 English, 2 Spanish, 3 Chinese. A text is therefore found at row * ZB_LANG_COUNT + l:
// the second row of kZBText fills entries 4 to 7, and its English "OFF" is entry 4 + 1 = 5.
// Reordering the languages means moving the same column in these four arrays and in every row of
// that table. The static_assert at the end counts the table's strings and cannot notice a swapped
// order.
const char* const kZBLangIso[ZB_LANG_COUNT] = {"de", "en", "es", "zh"};
// Not derivable from kZBLangIso by upper-casing: that works for the first three, but "zh" is
// paired with 中文. That entry is also not ASCII, so its length in bytes differs from its two
// characters; in UTF-8 it takes six bytes plus the terminator. Code that measures, cuts or
// compares these strings must not assume two bytes. With the size fixed at ZB_LANG_COUNT, one
// string too many does not compile, but one too few does and leaves a null pointer in the last
// place.
const char* const kZBLangCode[ZB_LANG_COUNT] = {"DE", "EN", "ES", "中文"};
// Every name is written in its own language, so a reader can find theirs whatever language is
// currently shown. That is why the names stand in one array with one string per language instead
// of a row of kZBText, where each would need four translations. The constants in this block are
// const at namespace scope, which in C++ means internal linkage even inside the braces of extern
// "C"; they are visible to other translation units through an earlier extern declaration, so a new
// array needs one as well.
const char* const kZBLangMenuName[ZB_LANG_COUNT] = {"Deutsch", "English", "Español", "中文"};
// Language and region in lower case, with the part before the hyphen equal to the entry of
// kZBLangIso at the same index. The region has to be spelled out because it does not follow from
// the language: doubling the code gives "de-de" and "es-es", but English is paired with "us" and
// Chinese with "cn". When a language is added, it needs an entry here and in the three arrays
// above, plus a fifth string in every row of kZBText; the static_assert catches a table whose
// total falls short, but not a missing entry in these arrays.
const char* const kZBLangLocale[ZB_LANG_COUNT] = {"de-de", "en-us", "es-es", "zh-cn"};

// clang-format off
const char* const kZBText[] = {
    /* ZBT_ON */ "AN", "ON", "ON", "开",
    /* ZBT_OFF */ "AUS", "OFF", "OFF", "关",
    /* ZBT_SAVE */ "SPEICHERN", "SAVE", "GUARDAR", "保存",
    /* ZBT_MODIFIED */ "GEÄNDERT", "MODIFIED", "MODIFICADO", "已修改",
    /* ZBT_LATENCY */ "LATENZ", "LATENCY", "LATENCIA", "延迟",
    /* ZBT_NO_DATA */ "KEINE DATEN", "NO DATA", "SIN DATOS", "无数据",
    /* ZBT_PRESET */ "PRESET", "PRESET", "PRESET", "预设",
    /* ZBT_OUTPUT */ "AUSGANG", "OUTPUT", "SALIDA", "输出",
    /* ZBT_OVERSAMPLING */ "OVERSAMPLING", "OVERSAMPLING", "SOBREMUESTREO", "过采样",
    /* ZBT_BYPASS */ "BYPASS", "BYPASS", "BYPASS", "旁通",
    /* ZBT_AUTO */ "AUTO", "AUTO", "AUTO", "自动",
    /* ZBT_LANGUAGE */ "Sprache", "Language", "Idioma", "语言",
    /* ZBT_RIDER */ "RIDER", "RIDER", "RIDER", "电平控制",
    /* ZBT_BASS */ "BASS", "BASS", "GRAVES", "低音",
    /* ZBT_SMART_EQ */ "SMART-EQ", "SMART-EQ", "SMART-EQ", "智能均衡",
    /* ZBT_TRANSIENT */ "TRANSIENTEN", "TRANSIENT", "TRANSITORIOS", "瞬态",
    /* ZBT_BASS_COMP */ "BASS-KOMP", "BASS COMP", "COMP. GRAVES", "低音压缩",
    /* ZBT_SATURATION */ "SÄTTIGUNG", "SATURATION", "SATURACIÓN", "饱和",
    /* ZBT_LIMITER */ "LIMITER", "LIMITER", "LIMITADOR", "限幅器",
    /* ZBT_TARGET */ "ZIEL", "TARGET", "OBJETIVO", "目标",
    /* ZBT_RANGE */ "BEREICH", "RANGE", "RANGO", "范围",
    /* ZBT_ATTACK */ "ATTACK", "ATTACK", "ATAQUE", "起音",
    /* ZBT_RELEASE */ "RELEASE", "RELEASE", "LIBERACIÓN", "释放",
    /* ZBT_FREQ */ "FREQ", "FREQ", "FREC", "频率",
    /* ZBT_AMOUNT */ "STÄRKE", "AMOUNT", "CANTIDAD", "强度",
    /* ZBT_CHARACTER */ "CHARAKTER", "CHARACTER", "CARÁCTER", "特性",
    /* ZBT_ORIGINAL */ "ORIGINAL", "ORIGINAL", "ORIGINAL", "原声",
    /* ZBT_RECOVER */ "AUFFÜLLEN", "RECOVER", "RECUPERAR", "补偿",
    /* ZBT_TAME */ "ZÄHMEN", "TAME", "DOMAR", "抑制",
    /* ZBT_BRIGHTEN */ "AUFHELLEN", "BRIGHTEN", "ABRILLANTAR", "提亮",
    /* ZBT_BOOM */ "BOOM", "BOOM", "BOOM", "轰鸣",
    /* ZBT_BIAS */ "BIAS", "BIAS", "SESGO", "偏向",
    /* ZBT_MAX */ "MAX ±", "MAX ±", "MÁX ±", "最大 ±",
    /* ZBT_FROM */ "VON", "FROM", "DESDE", "从",
    /* ZBT_TO */ "BIS", "TO", "HASTA", "到",
    /* ZBT_SUSTAIN */ "SUSTAIN", "SUSTAIN", "SOSTENIDO", "延音",
    /* ZBT_BELOW */ "UNTER", "BELOW", "BAJO", "低于",
    /* ZBT_THRESHOLD */ "SCHWELLE", "THRESHOLD", "UMBRAL", "阈值",
    /* ZBT_RATIO */ "RATIO", "RATIO", "RATIO", "比率",
    /* ZBT_MAKEUP */ "MAKEUP", "MAKEUP", "MAKEUP", "补偿增益",
    /* ZBT_DRIVE */ "DRIVE", "DRIVE", "DRIVE", "驱动",
    /* ZBT_MIX */ "MIX", "MIX", "MEZCLA", "混合",
    /* ZBT_CEILING */ "CEILING", "CEILING", "TECHO", "上限",
    /* ZBT_LOOKAHEAD */ "LOOKAHEAD", "LOOKAHEAD", "ANTICIPACIÓN", "预读",
    /* ZBT_RIDER_GAIN */ "RIDER-GAIN", "RIDER GAIN", "GANANCIA RIDER", "电平增益",
    /* ZBT_HARMONICS */ "OBERTÖNE", "HARMONICS", "ARMÓNICOS", "谐波",
    /* ZBT_EQ_ACTIVITY */ "EQ-AKTIVITÄT", "EQ ACTIVITY", "ACTIVIDAD EQ", "均衡活动",
    /* ZBT_GAIN */ "GAIN", "GAIN", "GANANCIA", "增益",
    /* ZBT_BASS_GR */ "BASS GR", "BASS GR", "GR GRAVES", "低音 GR",
    /* ZBT_GR */ "GR", "GR", "GR", "GR",
    /* ZBT_ATTACK_DECAY */ "ATTACK / DECAY", "ATTACK / DECAY", "ATAQUE / CAÍDA", "起音 / 衰减",
    /* ZBT_TUBE */ "RÖHRE", "TUBE", "VÁLVULA", "电子管",
    /* ZBT_TRANSISTOR */ "TRANSISTOR", "TRANSISTOR", "TRANSISTOR", "晶体管",
    /* ZBT_LIMITER_AUTO_TIP */
    "Lautheitsausgleich: Der Ausgang hat die Lautheit nach dem Rider. Bypass ohne Lautstärkesprung.",
    "Loudness compensation: the output matches the loudness after the Rider. Bypass without a jump in volume.",
    "Compensación de sonoridad: la salida iguala la sonoridad tras el Rider. Bypass sin salto de volumen.",
    "响度补偿：输出与电平控制之后的响度一致。旁通时音量不会跳变。",
    /* ZBT_PRESET_BASIS */ "Basis", "Basic", "Básico", "基础",
    /* ZBT_PRESET_CLUB_LOUD */ "Club laut", "Club loud", "Club fuerte", "俱乐部大音量",
    /* ZBT_PRESET_SMALL_PA */ "Kleine PA", "Small PA", "PA pequeña", "小型扩声",
    /* ZBT_PRESET_LOUNGE */ "Lounge / Dinner", "Lounge / Dinner", "Lounge / Cena", "休闲 / 晚宴",
    /* ZBT_PRESET_PROTECT_ONLY */ "Nur Schutz", "Protection only", "Solo protección", "仅保护",
    /* ZBT_FACTORY_PRESETS */ "Werkspresets", "Factory presets", "Presets de fábrica", "出厂预设",
    /* ZBT_USER_PRESETS */ "Eigene Presets", "User presets", "Presets propios", "用户预设",
    /* ZBT_NO_USER_PRESETS */
    "   (noch keine – mit SPEICHERN anlegen)",
    "   (none yet – create one with SAVE)",
    "   (ninguno – créalo con GUARDAR)",
    "   （暂无 – 点“保存”创建）",
    /* ZBT_SAVE_CURRENT */
    "Aktuelle Einstellung speichern …", "Save current settings …", "Guardar ajuste actual …", "保存当前设置…",
    /* ZBT_DELETE_USER_PRESET */
    "Eigenes Preset löschen", "Delete user preset", "Eliminar preset propio", "删除用户预设",
    /* ZBT_DELETE */ "Löschen", "Delete", "Eliminar", "删除",
    /* ZBT_CANCEL */ "Abbrechen", "Cancel", "Cancelar", "取消",
    /* ZBT_DIALOG_SAVE */ "Speichern", "Save", "Guardar", "保存",
    /* ZBT_SAVE_PRESET_TITLE */ "Preset speichern", "Save preset", "Guardar preset", "保存预设",
    /* ZBT_SAVE_PRESET_INFO */
    "Name für die aktuelle Einstellung. Ein vorhandenes eigenes Preset mit gleichem Namen wird überschrieben.",
    "Name for the current settings. A user preset with the same name will be replaced.",
    "Nombre para el ajuste actual. Un preset propio con el mismo nombre se sobrescribirá.",
    "为当前设置命名。同名的用户预设将被覆盖。",
    /* ZBT_DELETE_PRESET_QUESTION */
    "Preset „%s“ löschen?", "Delete preset “%s”?", "¿Eliminar el preset «%s»?", "删除预设“%s”？",
    /* ZBT_CANNOT_UNDO */
    "Das kann nicht rückgängig gemacht werden.", "This cannot be undone.", "No se puede deshacer.",
    "此操作无法撤销。",
    /* ZBT_USER_SUFFIX */ " (eigen)", " (user)", " (propio)", "（用户）",
    /* ZBT_INPUT_SOURCE */ "EINGANG (QUELLE)", "INPUT (SOURCE)", "ENTRADA (FUENTE)", "输入（音源）",
    /* ZBT_OUTPUT_PLAYBACK */
    "AUSGANG (WIEDERGABE)", "OUTPUT (PLAYBACK)", "SALIDA (REPRODUCCIÓN)", "输出（播放）",
    /* ZBT_BUFFER_LABEL */ "PUFFER", "BUFFER", "BÚFER", "缓冲",
    /* ZBT_START */ "START", "START", "INICIAR", "开始",
    /* ZBT_STOP */ "STOPP", "STOP", "DETENER", "停止",
    /* ZBT_START_WHEN_OPENED */ "Beim Öffnen starten", "Start when opened", "Iniciar al abrir", "打开时启动",
    /* ZBT_NO_INPUT */ "Kein Eingang", "No input", "Sin entrada", "无输入",
    /* ZBT_NO_OUTPUT */ "Kein Ausgang", "No output", "Sin salida", "无输出",
    /* ZBT_BUFFER */ "Puffer", "Buffer", "Búfer", "缓冲",
    /* ZBT_ERROR */ "FEHLER", "ERROR", "ERROR", "错误",
    /* ZBT_DROPOUTS */ "Aussetzer", "dropouts", "cortes", "断音",
    /* ZBT_LATENCY_STATUS */ "Latenz", "Latency", "Latencia", "延迟",
    /* ZBT_INCL_SYNC */ "inkl. Sync", "incl. sync", "incl. sincr.", "含同步",
    /* ZBT_INCL_PLUGIN */ "inkl. Plugin", "incl. plugin", "incl. plugin", "含插件",
    /* ZBT_STOPPED */ "gestoppt", "stopped", "detenido", "已停止",
    /* ZBT_DEVICE_LOST_WAITING */
    "Gerät getrennt – warte auf seine Rückkehr",
    "Device disconnected – waiting for it to return",
    "Dispositivo desconectado – esperando a que vuelva",
    "设备已断开 – 等待重新连接",
    /* ZBT_NO_DEVICE_SELECTED */
    "Kein Eingang oder Ausgang gewählt", "No input or output selected",
    "No hay entrada ni salida seleccionada", "未选择输入或输出",
    /* ZBT_LOAD_FAILED */
    "ZBVELMORA konnte nicht geladen werden.", "ZBVELMORA could not be loaded.",
    "No se pudo cargar ZBVELMORA.", "无法加载 ZBVELMORA。",
    /* ZBT_UI_CREATE_FAILED */
    "Die Bedienoberfläche konnte nicht erstellt werden (Direct2D).",
    "The user interface could not be created (Direct2D).",
    "No se pudo crear la interfaz de usuario (Direct2D).",
    "无法创建用户界面（Direct2D）。",
    /* ZBT_QUIT */
    "ZBVELMORA Live beenden", "Quit ZBVELMORA Live", "Salir de ZBVELMORA Live", "退出 ZBVELMORA Live",
    /* ZBT_MENU_EDIT */ "Bearbeiten", "Edit", "Edición", "编辑",
    /* ZBT_CUT */ "Ausschneiden", "Cut", "Cortar", "剪切",
    /* ZBT_COPY */ "Kopieren", "Copy", "Copiar", "复制",
    /* ZBT_PASTE */ "Einfügen", "Paste", "Pegar", "粘贴",
    /* ZBT_SELECT_ALL */ "Alles auswählen", "Select All", "Seleccionar todo", "全选",
    /* ZBT_CHANNELS */ "Kanäle", "channels", "canales", "声道",
    /* ZBT_SMALLEST */ "kleinster", "smallest", "mínimo", "最小",
    /* ZBT_BUILT_IN */ "integriert", "built-in", "integrado", "内置",
    /* ZBT_VIRTUAL */ "virtuell", "virtual", "virtual", "虚拟",
    /* ZBT_AGGREGATE */ "Aggregat", "aggregate", "agregado", "聚合",
    /* ZBT_ERR_DEVICE_NOT_RUNNING */
    "Gerät läuft nicht (Treiber oder Software nicht aktiv)",
    "Device is not running (its driver or software is not active)",
    "El dispositivo no funciona (su controlador o software no está activo)",
    "设备未运行（其驱动或软件未启用）",
    /* ZBT_ERR_DEVICE_GONE */
    "Gerät nicht mehr verfügbar", "Device no longer available", "El dispositivo ya no está disponible",
    "设备已不可用",
    /* ZBT_ERR_DEVICE_HOGGED */
    "Gerät ist von einem anderen Programm exklusiv belegt",
    "Device is in exclusive use by another program",
    "Otro programa ocupa el dispositivo en exclusiva",
    "设备被其他程序独占",
    /* ZBT_ERR_NO_MIC_ACCESS */
    "Kein Zugriff – Mikrofonfreigabe in den Systemeinstellungen prüfen",
    "No access – check microphone permission in System Settings",
    "Sin acceso – revisa el permiso del micrófono en Ajustes del Sistema",
    "无权访问 – 请在系统设置中检查麦克风权限",
    /* ZBT_ERR_NO_MIC_ACCESS_WIN */
    "Kein Zugriff – Mikrofonzugriff für Desktop-Apps in den Windows-Datenschutzeinstellungen erlauben",
    "No access – allow microphone access for desktop apps in Windows privacy settings",
    "Sin acceso – permite el micrófono para apps de escritorio en la privacidad de Windows",
    "无权访问 – 请在 Windows 隐私设置中允许桌面应用访问麦克风",
    /* ZBT_ERR_DEVICE_ERROR */
    "Gerät meldet einen Fehler", "Device reports an error", "El dispositivo informa de un error",
    "设备报告错误",
    /* ZBT_ERR_DEVICE_START */
    "Gerät startet nicht (Fehler %d)", "Device does not start (error %d)",
    "El dispositivo no arranca (error %d)", "设备无法启动（错误 %d）",
    /* ZBT_ERR_NO_INPUT_CHANNELS */
    "Eingangsgerät hat keinen Eingang", "Input device has no input",
    "El dispositivo de entrada no tiene entrada", "输入设备没有输入",
    /* ZBT_ERR_NO_OUTPUT_CHANNELS */
    "Ausgabegerät hat keinen Ausgang", "Output device has no output",
    "El dispositivo de salida no tiene salida", "输出设备没有输出",
    /* ZBT_ERR_BUFFER_TOO_LARGE */ "Puffer zu groß", "Buffer too large", "Búfer demasiado grande", "缓冲过大",
    /* ZBT_ERR_RATE_UNKNOWN */
    "Abtastrate des Geräts unbekannt", "Device sample rate unknown",
    "Frecuencia de muestreo del dispositivo desconocida", "设备采样率未知",
    /* ZBT_ERR_PLUGIN_START */
    "Plugin startet nicht mit %.0f Hz (Fehler %d)", "Plugin does not start at %.0f Hz (error %d)",
    "El plugin no arranca a %.0f Hz (error %d)", "插件无法以 %.0f Hz 启动（错误 %d）",
    /* ZBT_ERR_DEVICE_EXCLUSIVE */
    "Gerät wird von einem anderen Programm exklusiv benutzt",
    "Device is in exclusive use by another program",
    "El dispositivo está en uso exclusivo por otro programa",
    "设备正被其他程序独占使用",
    /* ZBT_ERR_DEVICE_INVALIDATED */
    "Gerät wurde getrennt oder geändert", "Device was disconnected or changed",
    "El dispositivo se desconectó o cambió", "设备已断开或已更改",
    /* ZBT_ERR_FORMAT_UNSUPPORTED */
    "Audioformat des Geräts wird nicht unterstützt", "Device audio format is not supported",
    "El formato de audio del dispositivo no es compatible", "不支持设备的音频格式",
    /* ZBT_ERR_AUDIO_SERVICE */
    "Windows-Audiodienst läuft nicht", "Windows audio service is not running",
    "El servicio de audio de Windows no está en marcha", "Windows 音频服务未运行",
    /* ZBT_ERR_DEVICE_OPEN */
    "Gerät lässt sich nicht öffnen", "Device cannot be opened", "No se puede abrir el dispositivo",
    "无法打开设备",
    /* ZBT_ERR_FEEDBACK_LOOP */
    "Rückkopplung: Der Eingang ist das Loopback des Ausgangs",
    "Feedback: the input is the loopback of the output",
    "Realimentación: la entrada es el loopback de la salida",
    "反馈：输入是输出的环回",
    /* ZBT_INPUT_PREFIX */ "Eingang: ", "Input: ", "Entrada: ", "输入：",
    /* ZBT_OUTPUT_PREFIX */ "Ausgang: ", "Output: ", "Salida: ", "输出：",
    /* ZBT_ERR_DEVICE_REFUSES */
    "Audiogerät verweigert den Dienst", "Audio device refuses to work",
    "El dispositivo de audio se niega a funcionar", "音频设备拒绝工作",
};
// clang-format on
static_assert(sizeof(kZBText) / sizeof(kZBText[0]) == ZBT_COUNT * ZB_LANG_COUNT,
              "every row in four languages");

} // extern "C"
