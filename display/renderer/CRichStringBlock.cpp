// CRichStringBlock is plain data; this unit only anchors it in the library.
#include "CRichStringBlock.h"

static_assert(sizeof(lumo::CRichStringBlock) > 0);
