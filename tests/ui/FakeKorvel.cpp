// Lets the build find FakeKorvel.h for the meta-object compiler.
#include "FakeKorvel.h"
