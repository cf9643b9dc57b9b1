#include "support/ApplicationFixture.h"

#include <cstdlib>

namespace quillon::test
{
    namespace
    {
        juce::JUCEApplicationBase* noApplication() { return nullptr; }
    }

    void ApplicationFixture::SetUp()
    {
        writeScript (tools.file ("which"), "#!/bin/sh\ncase \"$1\" in zenity|kdialog) exit 1 ;; esac\nexec /usr/bin/which \"$@\"\n");
        const auto path = tools.get().getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
        setenv ("PATH", path.toRawUTF8(), 1);

        // An application object may only exist where a factory is set, as in a program of its
        // own; the runner that would call it never runs here.
        juce::JUCEApplicationBase::createInstance = &noApplication;
        app = std::make_unique<KorvelQuillonApplication>();
    }

    void ApplicationFixture::TearDown()
    {
        if (app != nullptr)
            app->shutdown();

        app.reset();
    }
}
