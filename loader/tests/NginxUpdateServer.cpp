/*
 * The test server serves the root and adds three locations: the version page taken from
 * lverinfo.ini, a rate-limited copy of the root and a path that always answers 401.
 */
#include "NginxUpdateServer.h"

namespace lumo::test {

bool NginxUpdateServer::Start(const std::string& root, int slowRate)
{
    SetRoot(root);
    SetServerDirectives("    location = /lverinfo.php { alias " + root + "/lverinfo.ini; default_type text/plain; }\n" +
                        "    location /slow/ { alias " + root + "/; limit_rate " + std::to_string(slowRate) + "; }\n" +
                        "    location /private/ { add_header WWW-Authenticate 'Basic realm=\"LumoChat\"' always; "
                        "return 401; }\n");
    return NginxServer::Start();
}

} // namespace lumo::test
