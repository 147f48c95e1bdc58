// The same consumer compiled as C++: the header's declarations must give the
// exports C linkage for this to link.
#define CINTERFACE
#include "consumer.c"
