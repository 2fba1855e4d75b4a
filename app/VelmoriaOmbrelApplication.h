// The product's application object: its four-character code, its outputs and the licence notices of the
// libraries it uses. Main thread.
#pragma once

#include "app/QuintarApplication.h"

class ConfiguredOutputs;

class VelmoriaOmbrelApplication : public QuintarApplication {
    Q_OBJECT
public:
    VelmoriaOmbrelApplication(int& argc, char** argv);

    static constexpr quint32 OSType = 0x5A55564B; // 'ZUVK'

    quint32 applicationOSType() const override { return OSType; }
    QString applicationAdditionalLicenseInfo() const override;
    // The application controller's configured outputs; none before it exists.
    ConfiguredOutputs* outputs() const;
    static QString libraryCredits();
};
