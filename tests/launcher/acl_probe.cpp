// Prints the access control list of a file or folder as the system reports it:
//   acl_probe PATH
// first "protected" or "inherits" (whether the list takes entries from the
// parent), then one line per entry: type, flags and access mask in hexadecimal,
// and the account's SID, e.g. "allow 0x3 0x1f01ff S-1-5-32-544".
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status = GetNamedSecurityInfoA(argv[1], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                               nullptr, nullptr, &acl, nullptr, &descriptor);
    if (status != ERROR_SUCCESS) {
        std::fprintf(stderr, "acl_probe: GetNamedSecurityInfoA failed: %lu\n", status);
        return 1;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    std::printf("%s\n", (control & SE_DACL_PROTECTED) ? "protected" : "inherits");
    for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(acl, i, reinterpret_cast<void**>(&header))) break;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE)
            continue;
        // Both kinds have the same layout: header, mask, SID.
        ACCESS_ALLOWED_ACE* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        char* sid = nullptr;
        ConvertSidToStringSidA(&ace->SidStart, &sid);
        std::printf("%s 0x%x 0x%lx %s\n",
                    header->AceType == ACCESS_ALLOWED_ACE_TYPE ? "allow" : "deny",
                    static_cast<unsigned>(header->AceFlags), ace->Mask, sid ? sid : "?");
        LocalFree(sid);
    }
    LocalFree(descriptor);
    return 0;
}
