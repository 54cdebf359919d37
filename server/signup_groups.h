#pragma once

#include "pg.h"

#include <mutex>
#include <string>
#include <unordered_map>

// The group of an account: the accounts signed up from one client address ("address A"), or the account
// alone when its address is not known (made by the server, or before addresses were kept). What one address
// may take of the server is bounded by group, as stored files are: strangers making accounts one after
// another from a machine are one group. An account's address never changes, so it is read once and kept.
class SignupGroups {
public:
    std::string of(PgPool& pool, const std::string& user)
    {
        {
            std::lock_guard lock(m_mutex);
            if (const auto it = m_groups.find(user); it != m_groups.end())
                return it->second;
        }
        std::string group = "account " + user;
        try {
            auto lease = pool.acquire();
            const PgResult r = lease->exec("select signup_address from auth.users where id = $1::uuid", {user});
            if (r.rows() == 1 && !r.isNull(0, 0))
                group = "address " + r.text(0, 0);
        } catch (const PgError&) {
            return group;  // read again next time
        }
        std::lock_guard lock(m_mutex);
        if (m_groups.size() >= kMostKept)
            m_groups.clear();
        m_groups.emplace(user, group);
        return group;
    }

    static constexpr size_t kMostKept = 1 << 16;

private:
    std::mutex m_mutex;
    std::unordered_map<std::string, std::string> m_groups;  // by account id
};
