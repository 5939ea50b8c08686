// Adds a user to a WWIV board as wwivconfig's "Create Sysop Account" form
// does, without its curses form: WWIV's defaults for a new user (the
// board's colours aside), then the given name, real name, password,
// security level and what the first logon would otherwise ask for. Built
// with WWIV's own libraries by scripts/bbs-e2e-wwiv.sh.
//
// usage: make_user BBSDIR NUMBER NAME REALNAME PASSWORD SL
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/strings.h"
#include "sdk/config.h"
#include "sdk/names.h"
#include "sdk/status.h"
#include "sdk/user.h"
#include "sdk/usermanager.h"

using namespace wwiv::sdk;
using namespace wwiv::strings;

int main(int argc, char** argv)
{
    if (argc != 7) {
        fprintf(stderr, "usage: make_user BBSDIR NUMBER NAME REALNAME PASSWORD SL\n");
        return 2;
    }
    Config config(argv[1]);
    if (!config.IsInitialized()) {
        fprintf(stderr, "make_user: %s holds no initialized WWIV board\n", argv[1]);
        return 1;
    }
    const int number = atoi(argv[2]);
    const auto sl = static_cast<uint8_t>(atoi(argv[6]));
    const std::vector<uint8_t> colors{7, 11, 14, 13, 31, 10, 12, 9, 5, 3};
    const std::vector<uint8_t> bwcolors{7, 15, 15, 15, 112, 15, 15, 7, 7, 7};
    User u{};
    User::CreateNewUserRecord(&u, sl, sl, 0, config.newuser_gold(), colors, bwcolors);
    u.set_name(ToStringUpperCase(argv[3]));
    u.real_name(argv[4]);
    u.password(ToStringUpperCase(argv[5]));
    u.voice_phone("555-555-1212");
    u.data_phone("555-555-1212");
    u.street("1 Main Street");
    u.city("Springfield");
    u.state("IL");
    u.country("USA");
    u.zip_code("62701");
    u.gender('F');
    u.birthday_mdy(1, 1, 1990);
    u.computer_type(1);
    u.email_address("caller@example.com");
    u.set_flag(User::flag_ansi);
    u.set_flag(User::status_color);
    // The script reads every screen whole: no "More?" after each page.
    u.clear_flag(User::pauseOnPage);
    if (!UserManager(config).writeuser(&u, number)) {
        fprintf(stderr, "make_user: cannot write user %d\n", number);
        return 1;
    }
    StatusMgr status(config.datadir());
    Names names(config);
    names.Load();
    status.Run([&](Status& s) {
        names.Add(u.name(), number);
        names.Save();
        s.increment_num_users();
        s.increment_filechanged(Status::file_change_names);
    });
    return 0;
}
