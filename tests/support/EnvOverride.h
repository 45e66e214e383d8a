// Sets an environment variable for the life of the object and puts back what was there
// before, unset included (a test points PULSE_SERVER at a server of its own this way).
#pragma once

#include <QByteArray>
#include <QtGlobal>

class EnvOverride {
public:
    EnvOverride(const char* name, const QByteArray& value)
        : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
    {
        qputenv(name_, value);
    }
    ~EnvOverride()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

private:
    const char* name_;
    QByteArray old_;
    bool had_;
};
