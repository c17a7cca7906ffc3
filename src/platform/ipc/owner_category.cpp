/*
 * Gives OwnerError values a category and message texts, so that they travel as std::error_code.
 */
#include "platform/ipc/socket_owner.h"

namespace ov::platform {

namespace {

class OwnerCategoryImpl final : public std::error_category {
public:
    const char* name() const noexcept override { return "socket owner"; }
    std::string message(int value) const override {
        // A value outside the enumeration matches no case and gets the general text below.
        switch (static_cast<OwnerError>(value)) {
            case OwnerError::NoSocket:
                return "no socket is bound there";
            case OwnerError::CannotTell:
                return "the system does not tell who owns its sockets";
            case OwnerError::NoAccount:
                return "no such user or group";
        }
        return "unknown socket owner error";
    }
};

}  // namespace

const std::error_category& OwnerCategory() {
    // Error categories are compared by address, so codes match only if they all refer to this one
    // object.
    static const OwnerCategoryImpl category;
    return category;
}

}  // namespace ov::platform
