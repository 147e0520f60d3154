// The palette bitmaps are compiled into this static library; Qt finds them
// once registered.
#include <QtCore/qglobal.h>

void VarlenDesignInitResources() { Q_INIT_RESOURCE(palette); }
