#pragma once

// The span type lives beside the text style, whose run edits take it.
#include "document/TextSpan.h"
