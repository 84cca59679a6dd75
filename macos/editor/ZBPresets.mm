// Presets of the editor: stepping, the menu, saving.
#import "ZBEditorClasses.h"

@implementation ZBRoot (Presets)
- (BOOL)isModified {
    return NO;
}
- (void)stepPreset:(int)dir {
    (void)dir;
}
- (void)showPresetMenu:(ZBPresetBox*)box {
    (void)box;
}
- (void)savePresetDialog {
}
@end
