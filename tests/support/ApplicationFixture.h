#pragma once

#include "KorvelQuillonApplication.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillon::test
{
    /** A test of the application object, made here rather than by the framework's runner and
        shut down and deleted after the test; initialise() is the test's own to call.

        A stand-in `which` first on the PATH finds neither zenity nor kdialog, so the folder
        chooser is the framework's own whatever the machine has installed. Its folder, `tools`,
        takes the other stand-ins a test puts on the PATH. */
    class ApplicationFixture : public ::testing::Test
    {
    protected:
        void SetUp() override;
        void TearDown() override;

        TemporaryFolder tools;
        std::unique_ptr<KorvelQuillonApplication> app;
    };
}
