#pragma once

#include <QByteArrayList>
#include <QString>

namespace tindrel::localbackend {

class FunctionCall;

// One edge function as the gateway publishes it. The gateway checks the key, the token,
// the method, the body's size and shape before `run` is called, so a function starts
// from a verified user and a body of the shape it declared.
struct EdgeFunction {
    enum class Body {
        None,             // nothing is read from the body
        JsonObject,       // a JSON object (400 "invalid_request" otherwise)
        JsonObjectOrForm, // a JSON object, or a multipart/form-data body left to the function
    };

    QString name;           // the path after "/functions/v1/"
    QByteArrayList methods; // empty: any
    Body body = Body::JsonObject;
    qint64 maxBodyBytes = qint64{1024} * 1024;
    // Answers through the call, now or later (exactly once; later answers are dropped).
    void (*run)(const FunctionCall &call) = nullptr;
};

} // namespace tindrel::localbackend
