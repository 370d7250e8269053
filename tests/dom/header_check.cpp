// The DOM declarations compile on their own without a warning.
#include "xmldom.h"
#include "xmlstream.h"

static_assert(sizeof(DOMNodeType) >= 1);
