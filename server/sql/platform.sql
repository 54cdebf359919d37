-- What a hosted project provides before db/*.sql is applied: the request roles, the `auth` schema with its
-- accounts and the claim helpers. Applied by tavro-backend only (never to a hosted project). Idempotent.

do $$
begin
  if not exists (select 1 from pg_roles where rolname = 'anon') then
    create role anon nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'authenticated') then
    create role authenticated nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'service_role') then
    create role service_role nologin noinherit bypassrls;
  end if;
  -- The REST path connects as authenticator and switches to the token's role per transaction.
  if not exists (select 1 from pg_roles where rolname = 'authenticator') then
    create role authenticator login noinherit;
  end if;
end
$$;
grant anon, authenticated, service_role to authenticator;

create schema if not exists extensions;
create extension if not exists pgcrypto with schema extensions;
grant usage on schema extensions to anon, authenticated, service_role;

create schema if not exists auth;
grant usage on schema auth to anon, authenticated, service_role;

create table if not exists auth.users (
  id uuid primary key default gen_random_uuid(),
  email text,
  encrypted_password text,
  email_confirmed_at timestamptz,
  raw_app_meta_data jsonb not null default '{}',
  raw_user_meta_data jsonb not null default '{}',
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  last_sign_in_at timestamptz
);
create unique index if not exists users_email_key on auth.users (lower(email));

-- The claims of the request's token, as the hosted service sets them per transaction.
create or replace function auth.jwt() returns jsonb
language sql stable
as $$
  select coalesce(nullif(current_setting('request.jwt.claims', true), ''), '{}')::jsonb
$$;

create or replace function auth.uid() returns uuid
language sql stable
as $$
  select nullif(auth.jwt() ->> 'sub', '')::uuid
$$;

create or replace function auth.role() returns text
language sql stable
as $$
  select nullif(auth.jwt() ->> 'role', '')
$$;

create or replace function auth.email() returns text
language sql stable
as $$
  select nullif(auth.jwt() ->> 'email', '')
$$;

grant execute on function auth.jwt(), auth.uid(), auth.role(), auth.email() to anon, authenticated, service_role;

grant usage on schema public to anon, authenticated, service_role;
alter default privileges in schema public grant all on tables to authenticated, service_role;
alter default privileges in schema public grant all on sequences to authenticated, service_role;
alter default privileges in schema public grant execute on functions to anon, authenticated, service_role;
grant all on all tables in schema public to service_role;

-- Accounts: what the auth endpoints keep beyond the account row.
alter table auth.users add column if not exists confirmation_sent_at timestamptz;
alter table auth.users add column if not exists recovery_sent_at timestamptz;
alter table auth.users add column if not exists email_change text;
alter table auth.users add column if not exists email_change_sent_at timestamptz;
-- How many of a pending e-mail change's two codes (the new address's, the present address's) are checked:
-- the address changes with the second.
alter table auth.users add column if not exists email_change_confirm_status smallint not null default 0;
-- The client address an account was signed up from: the files of all accounts of one address share one bound.
alter table auth.users add column if not exists signup_address text;
create index if not exists users_signup_address on auth.users (signup_address);

create table if not exists auth.sessions (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users (id) on delete cascade,
  created_at timestamptz not null default now(),
  refreshed_at timestamptz
);
-- When the session was begun by a code or link mailed to the account's address: for a while after, and
-- once, it may change the password.
alter table auth.sessions add column if not exists code_checked_at timestamptz;

-- Refresh tokens rotate: each use revokes the token and issues its successor in the same session. Only a
-- digest is stored.
create table if not exists auth.refresh_tokens (
  token_hash text primary key,
  session_id uuid not null references auth.sessions (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  revoked boolean not null default false,
  created_at timestamptz not null default now()
);
-- When the token was rotated: a reuse soon after is the same client's, a later one a copy's.
alter table auth.refresh_tokens add column if not exists revoked_at timestamptz;

-- One-time codes sent by mail, one live code per account and purpose; only digests are stored.
create table if not exists auth.one_time_codes (
  user_id uuid not null references auth.users (id) on delete cascade,
  kind text not null,  -- signup, recovery, magiclink, email_change (new address), email_change_current
  code_hash text not null,
  link_hash text not null,
  relates_to text,     -- email_change, email_change_current: the new address
  redirect_to text,
  created_at timestamptz not null default now(),
  expires_at timestamptz not null,
  failed_attempts int not null default 0,
  primary key (user_id, kind)
);

-- PKCE: a flow started with a code challenge ends with an authorisation code exchanged for a session.
create table if not exists auth.flow_state (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users (id) on delete cascade,
  kind text not null,
  code_challenge text not null,
  code_challenge_method text not null,
  auth_code text unique,
  created_at timestamptz not null default now()
);

-- Storage: buckets and object rows as the hosted service keeps them; the files live in the data directory.
create schema if not exists storage;
grant usage on schema storage to anon, authenticated, service_role;

create table if not exists storage.buckets (
  id text primary key,
  name text not null unique,
  public boolean not null default false,
  created_at timestamptz not null default now()
);
-- The content types a bucket accepts (null: any), as the hosted service keeps them.
alter table storage.buckets add column if not exists allowed_mime_types text[];

create table if not exists storage.objects (
  id uuid primary key default gen_random_uuid(),
  bucket_id text not null references storage.buckets (id),
  name text not null,
  owner uuid,
  metadata jsonb,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  unique (bucket_id, name)
);
create index if not exists objects_owner on storage.objects (owner);
alter table storage.objects enable row level security;
grant select, insert, update, delete on storage.objects to authenticated, service_role;
grant select on storage.buckets to anon, authenticated, service_role;

-- The folders of an object name: 'schools/<id>/logo.png' → {schools,<id>}.
create or replace function storage.foldername(name text) returns text[]
language sql immutable
as $$
  select (string_to_array(name, '/'))[1 : greatest(array_length(string_to_array(name, '/'), 1) - 1, 0)]
$$;
grant execute on function storage.foldername(text) to anon, authenticated, service_role;

-- What the files take, kept with their rows (a trigger below), so that an upload's room is read from a few
-- rows, never summed over every file: by school (the folder a path is filed under, "schools/<id>/…" or
-- "subjects/<id>/…", as its quota counts it) and by owning account (whose sign-up address, and the whole
-- server, bound the rest). A file counts the disk blocks it takes, at least one: a million files of a few
-- bytes take gigabytes of the disk, not a few megabytes. Only the server reads them (its own connections).
create table if not exists storage.usage (
  kind text not null check (kind in ('school', 'owner')),
  key text not null,  -- the school's id as the path names it; the owner's id ('' for none)
  bytes bigint not null default 0,
  files bigint not null default 0,
  primary key (kind, key)
);
revoke all on storage.usage from public, anon, authenticated;

-- The bytes a file of `size` is counted for: whole blocks of 4096 bytes, at least one (the server's
-- storage.cpp counts an upload in progress alike).
create or replace function storage.charged_bytes(size bigint) returns bigint
language sql immutable
as $$
  select greatest(1, (greatest(coalesce(size, 0), 0) + 4095) / 4096) * 4096
$$;

-- The school a path is filed under, as the quota counts it: null for a path of no school.
create or replace function storage.school_of(name text) returns text
language sql immutable
as $$
  select case when split_part(name, '/', 1) in ('schools', 'subjects') and split_part(name, '/', 2) <> ''
              and strpos(substr(name, length(split_part(name, '/', 1)) + 2), '/') > 0
         then split_part(name, '/', 2) end
$$;

create or replace function storage.count_usage() returns trigger
language plpgsql
security definer
set search_path = storage, pg_temp
as $$
declare
  row_of storage.objects;
  sign int;
  bytes bigint;
  school text;
begin
  foreach sign in array case tg_op when 'INSERT' then array[1] when 'DELETE' then array[-1] else array[-1, 1] end
  loop
    row_of := case when sign = 1 then new else old end;
    bytes := sign * storage.charged_bytes((row_of.metadata ->> 'size')::bigint);
    school := storage.school_of(row_of.name);
    if school is not null then
      insert into storage.usage as u (kind, key, bytes, files) values ('school', school, bytes, sign)
        on conflict (kind, key) do update set bytes = u.bytes + excluded.bytes, files = u.files + excluded.files;
    end if;
    insert into storage.usage as u (kind, key, bytes, files) values ('owner', coalesce(row_of.owner::text, ''), bytes, sign)
      on conflict (kind, key) do update set bytes = u.bytes + excluded.bytes, files = u.files + excluded.files;
  end loop;
  return null;
end
$$;
revoke all on function storage.count_usage() from public, anon, authenticated;

-- What an upload by `p_user` to `p_name` finds stored, but for the file it replaces there: the bytes of the
-- school the path is filed under, the account's files, the bytes of all files and of the accounts signed
-- up from the account's address (the account alone when that is not known), and the name of that group.
-- For the server's own statements (the REST interface calls only the public schema's functions).
create or replace function storage.room_of(p_user uuid, p_bucket text, p_name text)
returns table (school_bytes bigint, account_files bigint, total_bytes bigint, address_bytes bigint, address_group text)
language sql
stable
security definer
set search_path = storage, pg_temp
as $$
  with me as (select id, signup_address from auth.users where id = p_user and signup_address is not null),
  mine as (select u.id::text as key from auth.users u join me on u.signup_address = me.signup_address
           union select p_user::text),
  replaced as (select storage.charged_bytes((o.metadata ->> 'size')::bigint) as bytes,
                      coalesce(o.owner::text, '') as owner, storage.school_of(o.name) as school
               from storage.objects o where o.bucket_id = p_bucket and o.name = p_name)
  select
    coalesce((select u.bytes from storage.usage u where u.kind = 'school' and u.key = storage.school_of(p_name)), 0)
      - coalesce((select r.bytes from replaced r where r.school = storage.school_of(p_name)), 0),
    coalesce((select u.files from storage.usage u where u.kind = 'owner' and u.key = p_user::text), 0)
      - (select count(*) from replaced r where r.owner = p_user::text),
    coalesce((select sum(u.bytes) from storage.usage u where u.kind = 'owner'), 0)::bigint
      - coalesce((select r.bytes from replaced r), 0),
    coalesce((select sum(u.bytes) from storage.usage u join mine m on m.key = u.key where u.kind = 'owner'), 0)::bigint
      - coalesce((select r.bytes from replaced r join mine m on m.key = r.owner), 0),
    coalesce((select 'address ' || me.signup_address from me), 'account ' || p_user::text)
$$;
revoke all on function storage.room_of(uuid, text, text) from public, anon;
grant execute on function storage.room_of(uuid, text, text) to authenticated;

-- The object a public file's address names in `bucket` (".../storage/v1/object/public/<bucket>/<name>", a
-- query or fragment left out, escapes decoded), or null: how a row refers to a picture.
create or replace function storage.public_object_name(url text, bucket text) returns text
language plpgsql
immutable
as $$
declare
  marker text := '/storage/v1/object/public/' || bucket || '/';
  at int := strpos(url, marker);
  rest text;
  decoded text;
begin
  if url is null or at = 0 then
    return null;
  end if;
  rest := split_part(split_part(substr(url, at + length(marker)), '?', 1), '#', 1);
  if strpos(rest, '%') = 0 then
    return rest;
  end if;
  begin
    select convert_from(string_agg(case when m[1] is not null then decode(substr(m[1], 2), 'hex')
                                        else convert_to(m[2], 'UTF8') end, ''::bytea order by n), 'UTF8')
      into decoded
      from regexp_matches(rest, '(%[0-9A-Fa-f]{2})|([^%]+|%)', 'g') with ordinality as t(m, n);
    return decoded;
  exception when others then
    return rest;
  end;
end
$$;

-- Where a picture stands, its upload's time left out: "schools/<id>/school_logo_1700000000123.png" →
-- "schools/<id>/school_logo_" (likewise a state logo, "subjects/<id>/<folder>/subject_<t>"). Each upload
-- of a logo or a subject's picture is a new object at its place; another name is a place of its own.
create or replace function storage.picture_place(name text) returns text
language sql immutable
as $$
  select regexp_replace(name, '_[0-9]+(\.[^./]*)?$', '_')
$$;

-- The pictures of bucket school-assets that rows refer to: a school's two logos and its subjects' pictures,
-- each only when filed under that school (a row of another school naming it keeps nothing), and the
-- catalogue's pictures (filed under the operator's school, and shown by any school's subject).
create or replace function storage.pictures_in_use() returns table (name text)
language plpgsql
stable
security definer
set search_path = storage, pg_temp
as $$
begin
  return query
    select distinct n.name
    from (select storage.public_object_name(u.url, 'school-assets') as name, u.school
          from (select s.logo_url as url, s.id::text as school from public.schools s
                union all select s.state_logo_url, s.id::text from public.schools s
                union all select j.image_url, j.school_id::text from public.subjects j) u
          where u.url is not null) n
    where n.name is not null and lower(storage.school_of(n.name)) = n.school
    union
    select storage.public_object_name(f.image_url, 'school-assets')
    from public.subjects_fixed f
    where storage.public_object_name(f.image_url, 'school-assets') is not null;
end
$$;
revoke all on function storage.pictures_in_use() from public, anon, authenticated;

-- The trigger, and the totals of the files stored before it, once.
do $$
begin
  if not exists (select 1 from pg_trigger where tgname = 'objects_usage' and tgrelid = 'storage.objects'::regclass) then
    lock table storage.objects in share row exclusive mode;
    delete from storage.usage;
    insert into storage.usage (kind, key, bytes, files)
      select 'school', storage.school_of(name), sum(storage.charged_bytes((metadata ->> 'size')::bigint)), count(*)
      from storage.objects where storage.school_of(name) is not null group by 2
      union all
      select 'owner', coalesce(owner::text, ''), sum(storage.charged_bytes((metadata ->> 'size')::bigint)), count(*)
      from storage.objects group by 2;
    create trigger objects_usage after insert or update or delete on storage.objects
      for each row execute function storage.count_usage();
  end if;
end
$$;

-- Calls of the server-side functions, kept on test runs for the tests to read (nothing is delivered).
create table if not exists tavro_backend.function_calls (
  id bigserial primary key,
  function_name text not null,
  user_id uuid,
  body json not null,
  created_at timestamptz not null default now()
);
create index if not exists function_calls_school on tavro_backend.function_calls ((body->>'school_id'), id);

-- Stops a REST answer as it passes the server's bound on an answer's size (the REST statements compare
-- what they have built with tavro.max_answer_bytes row by row and call this once past it).
create or replace function tavro_backend.answer_too_large() returns text
language plpgsql volatile
as $$
begin
  raise exception 'The answer is larger than the server sends' using errcode = 'TB413';
end
$$;
revoke all on function tavro_backend.answer_too_large() from public;
grant usage on schema tavro_backend to anon, authenticated, service_role;
grant execute on function tavro_backend.answer_too_large() to anon, authenticated, service_role;
