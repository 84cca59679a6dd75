// The user-interface language, as each platform decides and stores it (the Windows settings files, the
// macOS preferences): the shared editor code only asks for it.
#pragma once

// The current language, 0..3 (ZB_LANG_DE, _EN, _ES, _ZH), decided once per process.
int zbLang();
// Makes lang (0..3) current at once and stores it; other values are ignored.
void zbLangSet(int lang);
