#include "support/standin_fixture.h"

void StandinFixture::SetUp()
{
    ASSERT_NE(standin.start(), 0) << "the stand-in server could not listen on loopback";
}
