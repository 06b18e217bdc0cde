#pragma once

// The nine Quorvel controls as Qt widgets.
#include <quorvel/widgets/instruments.h>
#include <quorvel/widgets/links.h>
#include <quorvel/widgets/readouts.h>
