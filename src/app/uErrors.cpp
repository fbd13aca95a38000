/*
 * Keeps the UTF-8 copy of the message that what() returns.
 */
#include "uErrors.h"

#include <utility>

EKorvaneError::EKorvaneError(QString message)
    : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}
