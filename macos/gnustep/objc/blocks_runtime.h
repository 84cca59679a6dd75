// GNUstep looks for the blocks runtime here; clang's runtime ships it as <Block.h>.
#include <Block.h>
