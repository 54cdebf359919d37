-- Tavro Timetable: tables, keys and indexes.
--
-- Applied by tavro-backend at start (again whenever a db/*.sql file changes) and unchanged to a hosted
-- project, where the roles `anon`/`authenticated`, the `auth` schema and `auth.users` already exist.
-- Every statement is idempotent.
--
-- Rules kept throughout:
--   * ids are uuid with gen_random_uuid(); school-bound rows carry school_id → schools (cascade).
--   * documents whose key order the user sees or that are written back are `json`, never `jsonb`.
--   * lists (ids, work days, period numbers) are PostgreSQL arrays: they come back as JSON arrays in
--     stored order.

-- What is created from here on starts closed: a function runs only for the roles it is granted to
-- (functions.sql ends with the grants), and the request roles hold no table right that policies.sql does
-- not grant. A function's default EXECUTE for PUBLIC can only be taken back for all schemas at once.
alter default privileges revoke execute on functions from public;
alter default privileges in schema public revoke execute on functions from anon, authenticated;
alter default privileges in schema public revoke all on tables from anon, authenticated;

create table if not exists public.schools (
  id uuid primary key default gen_random_uuid(),
  owner_id uuid not null unique references auth.users (id) on delete cascade,
  name text not null,
  logo_url text,
  state_logo_url text,
  principal_name text,
  vice_principal_name text,
  district_name text,
  educational_stage text,
  work_days text[] default array['الأحد', 'الاثنين', 'الثلاثاء', 'الأربعاء', 'الخميس'],
  periods_count int default 7,
  periods_timings json default '{}',
  breaks_count int default 0,
  breaks_timings json default '{}',
  breaks_after_periods int[] default '{}',
  branding_color text default '#0056b3',
  active_schedule_version int not null default 1
    constraint schools_active_schedule_version_check check (active_schedule_version between 1 and 3),
  show_teacher_schedule_in_app boolean default true,
  schedule_versions_config json,
  report_style json,
  student_access_prefix text unique
    constraint schools_student_access_prefix_check check (student_access_prefix ~ '^[0-9]{5}$'),
  created_at timestamptz not null default now()
);

-- The teacher app signs teachers in by number, so a number may belong to one teacher across all schools.
-- Same rule as the client: digits only; 966 + 7 or more digits stays; a leading 0 with 9 or more digits
-- becomes 966. Only numbers the teacher app can use (9 digits or more) are held unique.
create or replace function public.tavro_normalize_phone(phone text)
returns text
language sql
immutable
parallel safe
as $$
  select case
    when d = '' then null
    when d like '966%' and length(d) >= 10 then d
    when d like '0%' and length(d) >= 9 then '966' || substr(d, 2)
    else d
  end
  from (select regexp_replace(coalesce(phone, ''), '[^0-9]', '', 'g') as d) as digits
$$;

create table if not exists public.teachers (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  name text not null,
  color text default '#FFFFFF',
  target_periods_per_week int default 24,
  max_periods_per_day int default 6,
  display_order int,
  unavailable_slots json default '{}',
  subject_ids text[] default '{}',
  subjects_id uuid,
  is_timetable_locked boolean default false,
  notes text,
  phone text,
  login_pin text,
  pin_hash text,
  is_department_head boolean default false,
  department_head_subject_ids text[] default '{}',
  created_at timestamptz not null default now()
);
create unique index if not exists teachers_phone_normalized_unique
  on public.teachers (public.tavro_normalize_phone(phone))
  where length(public.tavro_normalize_phone(phone)) >= 9;

-- The teacher app checks a PIN against pin_hash: lower-case hex SHA-256 of the normalised login number, "|"
-- and the PIN, as the application has always computed it. It is made here, from the number and PIN the row
-- stores after the write, so that no writer can pair a number with a PIN it loaded before another machine
-- changed one of them. A row without a PIN has no hash; a PIN of another form than six digits, or a number
-- missing or too short to sign in with, gets none made and keeps what it had.
create or replace function public.tavro_teacher_pin_hash(phone text, login_pin text, current_hash text)
returns text
language sql
immutable
parallel safe
set search_path = ''
as $$
  select case
    when login_pin is null then null
    when length(n) >= 9 and login_pin ~ '^[0-9]{6}$'
      then encode(sha256(convert_to(n || '|' || login_pin, 'UTF8')), 'hex')
    else current_hash
  end
  from (select public.tavro_normalize_phone(phone) as n) as normalized
$$;

create or replace function public.tavro_teachers_pin_hash()
returns trigger
language plpgsql
set search_path = ''
as $$
begin
  new.pin_hash := public.tavro_teacher_pin_hash(new.phone, new.login_pin, new.pin_hash);
  return new;
end
$$;

-- Hashes stored before the server made them were made from what a screen had loaded: made again from the row,
-- once, when the trigger that keeps them is first created (the schema is applied at every start).
do $$
begin
  if not exists (select 1 from pg_trigger where tgname = 'teachers_pin_hash'
                 and tgrelid = 'public.teachers'::regclass) then
    update public.teachers t set pin_hash = public.tavro_teacher_pin_hash(t.phone, t.login_pin, t.pin_hash)
    where t.pin_hash is distinct from public.tavro_teacher_pin_hash(t.phone, t.login_pin, t.pin_hash);
  end if;
end
$$;

create or replace trigger teachers_pin_hash
  before insert or update of phone, login_pin, pin_hash on public.teachers
  for each row execute function public.tavro_teachers_pin_hash();

create table if not exists public.subjects (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  name text not null,
  default_color text default '#FF5733',
  image_url text,
  display_order int,
  created_at timestamptz not null default now()
);

-- The operator's catalogue, common to all schools.
create table if not exists public.subjects_fixed (
  id uuid primary key default gen_random_uuid(),
  name text not null,
  default_color text default '#FF5733',
  image_url text,
  display_order int,
  created_at timestamptz not null default now()
);

create table if not exists public.classes (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  name text not null,
  display_order int,
  created_at timestamptz not null default now()
);

create table if not exists public.classrooms (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  name text not null,
  room_type text default 'normal',
  max_concurrent_lessons int default 999,  -- 999: no limit
  display_order int,
  created_at timestamptz not null default now()
);

-- A lesson is one line of the study plan of one schedule version.
create table if not exists public.lessons (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  subject_id uuid not null references public.subjects (id),
  teacher_id uuid,  -- null: vacant
  class_ids text[] default '{}',
  is_merged_classes boolean default false,
  periods_count int default 1,  -- blocks per week
  duration int default 1,       -- periods per block
  weekly_lessons int generated always as (coalesce(periods_count, 1) * coalesce(duration, 1)) stored,
  required_room_type text default 'normal',
  -- A classroom still named by a lesson or a slot cannot be deleted (23503) until the reference is cleared.
  specific_room_id uuid references public.classrooms (id),
  display_order int default 0,
  partner_teacher_id uuid,
  partner_lesson_indices int[],  -- null: the partner teaches every block
  schedule_version int not null default 1,
  created_at timestamptz not null default now()
);
create index if not exists lessons_school_version_idx on public.lessons (school_id, schedule_version);
create index if not exists lessons_subject_idx on public.lessons (subject_id);

create table if not exists public.schedule_slots (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  lesson_id uuid references public.lessons (id) on delete cascade,
  day_index int not null,
  period_index int not null,
  assigned_room_id uuid references public.classrooms (id),
  schedule_version int not null,
  is_locked boolean not null default false
);
create index if not exists schedule_slots_school_version_idx on public.schedule_slots (school_id, schedule_version);
create index if not exists schedule_slots_lesson_idx on public.schedule_slots (lesson_id);
create index if not exists schedule_slots_room_idx on public.schedule_slots (assigned_room_id);

-- The revision of each version's timetable: one more for every transaction that writes the version's slots
-- (the saves, a copy onto the version, a change of the week, a lock, a kick-out, an undo's write-back, the
-- deletes of a lesson, teacher, subject or study plan: a trigger on the slots moves it, whoever writes). An
-- editor keeps the revision it loaded and its saves and writes name it, so that one based on a timetable
-- another machine has changed since is refused instead of silently dropping that machine's work. No row: revision 0. The owner reads it; only the database's own functions write it.
create table if not exists public.schedule_revisions (
  school_id uuid not null references public.schools (id) on delete cascade,
  schedule_version int not null check (schedule_version between 1 and 3),
  revision bigint not null default 0,
  primary key (school_id, schedule_version)
);
-- The transaction that last moved the revision (a transaction moves it once, however many of its statements
-- write slots), and the last manual save's id and answer (a save sent again after its answer was lost is
-- answered as the first time, while nothing has moved the revision since).
alter table public.schedule_revisions add column if not exists moved_in bigint;
alter table public.schedule_revisions add column if not exists last_save_id uuid;
alter table public.schedule_revisions add column if not exists last_save_revision bigint;
alter table public.schedule_revisions add column if not exists last_save_answer json;

-- A teacher's availability for schedule versions 2 and 3 (version 1 keeps it on the teachers row).
create table if not exists public.teacher_schedule_overrides (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  teacher_id uuid not null,
  schedule_version int not null,
  unavailable_slots json default '{}',
  is_timetable_locked boolean default false,
  constraint teacher_schedule_overrides_school_teacher_version_key unique (school_id, teacher_id, schedule_version)
);

create table if not exists public.schedule_statistics (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  schedule_version int,
  snapshot_id uuid,
  calculated_at timestamptz not null default now(),
  total_lessons int default 0,
  assigned_lessons int default 0,
  unassigned_lessons int default 0,
  total_conflicts int default 0,
  teacher_conflicts int default 0,
  class_conflicts int default 0,
  room_conflicts int default 0,
  total_teachers int default 0,
  total_classes int default 0,
  total_rooms int default 0,
  teachers_stats json,
  classes_stats json,
  rooms_utilization json,
  periods_distribution json,
  days_distribution json
);
create index if not exists schedule_statistics_school_idx on public.schedule_statistics (school_id, calculated_at desc);

create table if not exists public.schedule_snapshots (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  name text not null,
  description text,
  schedule_version int,
  snapshot_data json,  -- the slot rows of the copy
  created_by text,
  is_backup boolean default false,
  metadata json,
  created_at timestamptz not null default now()
);
create index if not exists schedule_snapshots_school_idx on public.schedule_snapshots (school_id);

-- Substitution records outlive timetable saves and teacher deletions: no foreign keys to either.
create table if not exists public.teacher_absences (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  teacher_id uuid,
  absence_date date,
  absence_type text default 'full',
  affected_periods json,
  reason text,
  status text,
  created_at timestamptz not null default now(),
  updated_at timestamptz default now()
);
create index if not exists teacher_absences_school_idx on public.teacher_absences (school_id, absence_date);

create table if not exists public.substitute_assignments (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  absence_id uuid,
  original_teacher_id uuid,
  substitute_teacher_id uuid,
  slot_id uuid,
  status text,
  notes text,
  created_at timestamptz not null default now(),
  updated_at timestamptz default now()
);
create index if not exists substitute_assignments_school_idx on public.substitute_assignments (school_id);
-- What a cover covered, as its slot stood when the cover was made (filled by the database from slot_id): the
-- lesson, day and period. A slot that moves is written under a new id, and one that goes takes its place
-- with it; the cover still names the period it was for.
alter table public.substitute_assignments add column if not exists slot_lesson_id uuid;
alter table public.substitute_assignments add column if not exists slot_day_index integer;
alter table public.substitute_assignments add column if not exists slot_period_index integer;

create table if not exists public.lesson_swaps (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  first_slot_id uuid,
  second_slot_id uuid,
  swap_date date,
  reason text,
  status text,
  created_at timestamptz not null default now(),
  updated_at timestamptz default now()
);
create index if not exists lesson_swaps_school_idx on public.lesson_swaps (school_id);
-- What a swap exchanged, as each slot stood when the swap was made (filled by the database from the slot ids):
-- its lesson, day and period, so that the swap still names them once a saved timetable has replaced the
-- slots. Data directories made before: the columns are added once, and the swaps recorded until then take
-- them from the slots that still stand (the others keep only their slot ids).
do $$
begin
  if not exists (select 1 from information_schema.columns
                 where table_schema = 'public' and table_name = 'lesson_swaps'
                   and column_name = 'first_slot_lesson_id') then
    alter table public.lesson_swaps
      add column if not exists first_slot_lesson_id uuid,
      add column if not exists first_slot_day_index integer,
      add column if not exists first_slot_period_index integer,
      add column if not exists second_slot_lesson_id uuid,
      add column if not exists second_slot_day_index integer,
      add column if not exists second_slot_period_index integer;
    update public.lesson_swaps w
      set first_slot_lesson_id = s.lesson_id, first_slot_day_index = s.day_index,
          first_slot_period_index = s.period_index
      from public.schedule_slots s
      where s.id = w.first_slot_id and s.school_id = w.school_id;
    update public.lesson_swaps w
      set second_slot_lesson_id = s.lesson_id, second_slot_day_index = s.day_index,
          second_slot_period_index = s.period_index
      from public.schedule_slots s
      where s.id = w.second_slot_id and s.school_id = w.school_id;
  end if;
end
$$;

create table if not exists public.teacher_notifications (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  recipient_teacher_id uuid,
  kind text,
  title text,
  body text,
  metadata json,
  created_at timestamptz not null default now()
);
create index if not exists teacher_notifications_school_idx on public.teacher_notifications (school_id);

create table if not exists public.schedule_notification_logs (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  schedule_version int,
  title text,
  message text,
  kind text,
  target_scope text,
  target_class_id text,
  sent_count int default 0,
  requested_teachers_count int default 0,
  sent_students_count int default 0,
  requested_students_count int default 0,
  created_by text,
  created_at timestamptz not null default now()
);
create index if not exists schedule_notification_logs_school_idx on public.schedule_notification_logs (school_id);

-- The teacher app's student accounts; this application only reads them.
create table if not exists public.student_view_accounts (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  scope text,  -- 'all', 'class' or null (= all)
  class_id text,
  is_active boolean default true,
  created_at timestamptz not null default now()
);
create index if not exists student_view_accounts_school_idx on public.student_view_accounts (school_id);

-- Sign-in accounts of the school app's administrators; written only by the manage-school-app-admin function.
create table if not exists public.school_app_admins (
  id uuid primary key default gen_random_uuid(),
  school_id uuid not null references public.schools (id) on delete cascade,
  user_id uuid references auth.users (id) on delete cascade,
  full_name text,
  username text not null unique,
  role text not null default 'assistant'
    constraint school_app_admins_role_check check (role in ('manager', 'assistant')),
  created_at timestamptz not null default now()
);
create index if not exists school_app_admins_school_idx on public.school_app_admins (school_id);

create table if not exists public.contact_messages (
  id uuid primary key default gen_random_uuid(),
  user_email text not null,
  subject text,
  message text,
  is_read boolean default false,
  reply text,
  replied_at timestamptz,
  replied_by text,
  created_at timestamptz not null default now(),
  -- The account that wrote the message: its own messages are read by it, not by whoever holds the address
  -- later. Deleting the account keeps the message in the operator's inbox.
  user_id uuid default auth.uid() references auth.users (id) on delete set null
);
-- Tables made before messages had an author: the column is added once, and an earlier message is given the
-- account that holds its address only when that account already existed when the message was written
-- (a later holder of the address is someone else); the others stay without an author.
do $$
begin
  if not exists (select 1 from information_schema.columns
                 where table_schema = 'public' and table_name = 'contact_messages' and column_name = 'user_id') then
    alter table public.contact_messages
      add column user_id uuid default auth.uid() references auth.users (id) on delete set null;
    update public.contact_messages m set user_id = u.id
      from auth.users u
      where lower(u.email) = lower(m.user_email) and u.created_at <= m.created_at;
  end if;
end
$$;
create index if not exists contact_messages_user_idx on public.contact_messages (user_id);

-- References between a school's rows stay inside that school. A foreign key alone would accept another
-- school's id, and then answer differently for an id that exists elsewhere than for one that exists nowhere.
-- These checks refuse both alike, with the foreign key's own error (23503), before the key is looked at;
-- columns without a foreign key are held to the same rule. Records that outlive what they name (the
-- substitution history, the older subject lists, a lesson's classes) may keep ids that no longer exist,
-- but never name another school's row. A column is checked when it is written with a new value (every
-- column when the row is new or moves to another school); in a list, only the ids it did not hold before.
-- The checks run as the table owner so that row-level security hides nothing from them.
create or replace function public.tavro_refuse_foreign_reference(tbl text, col text, ref_table text, ref_id uuid)
returns void
language plpgsql
set search_path = ''
as $$
begin
  raise exception 'insert or update on table "%" violates foreign key constraint "%"', tbl, tbl || '_' || col || '_fkey'
    using errcode = '23503', detail = format('Key (%s)=(%s) is not present in table "%s".', col, ref_id, ref_table);
end
$$;

-- The id is null or names a row of ref_table in the school. One planned query per table: the slot and
-- lesson checks run for every row of a timetable save.
create or replace function public.tavro_require_same_school(tbl text, col text, ref_table text, school uuid,
                                                            ref_id uuid)
returns void
language plpgsql
set search_path = ''
as $$
declare
  found boolean;
begin
  if ref_id is null then
    return;
  end if;
  case ref_table
    when 'lessons' then
      found := exists (select 1 from public.lessons r where r.id = ref_id and r.school_id = school);
    when 'classrooms' then
      found := exists (select 1 from public.classrooms r where r.id = ref_id and r.school_id = school);
    when 'subjects' then
      found := exists (select 1 from public.subjects r where r.id = ref_id and r.school_id = school);
    when 'teachers' then
      found := exists (select 1 from public.teachers r where r.id = ref_id and r.school_id = school);
  end case;
  if not found then
    perform public.tavro_refuse_foreign_reference(tbl, col, ref_table, ref_id);
  end if;
end
$$;

-- No id names a row of ref_table in another school. Texts are read as uuids the way the database reads
-- them (case, braces and hyphens aside); a text that is no uuid names no row.
create or replace function public.tavro_refuse_other_school(tbl text, col text, ref_table text, school uuid,
                                                            ids text[])
returns void
language plpgsql
set search_path = ''
as $$
declare
  wanted uuid[];
  other uuid;
begin
  wanted := array(select t.x::uuid
                  from (select regexp_replace(e, '[{}-]', '', 'g') as x from unnest(ids) as e) as t
                  where t.x ~ '^[0-9a-fA-F]{32}$');
  if cardinality(wanted) = 0 then
    return;
  end if;
  case ref_table
    when 'classes' then
      select r.id into other from public.classes r where r.id = any (wanted) and r.school_id <> school limit 1;
    when 'subjects' then
      select r.id into other from public.subjects r where r.id = any (wanted) and r.school_id <> school limit 1;
    when 'teachers' then
      select r.id into other from public.teachers r where r.id = any (wanted) and r.school_id <> school limit 1;
    when 'teacher_absences' then
      select r.id into other from public.teacher_absences r
      where r.id = any (wanted) and r.school_id <> school limit 1;
    when 'schedule_slots' then
      select r.id into other from public.schedule_slots r
      where r.id = any (wanted) and r.school_id <> school limit 1;
    when 'schedule_snapshots' then
      select r.id into other from public.schedule_snapshots r
      where r.id = any (wanted) and r.school_id <> school limit 1;
  end case;
  if other is not null then
    perform public.tavro_refuse_foreign_reference(tbl, col, ref_table, other);
  end if;
end
$$;

-- The ids of a list that an older value of it did not hold (all of them when there is none).
create or replace function public.tavro_added_ids(new_ids text[], old_ids text[])
returns text[]
language sql
immutable
set search_path = ''
as $$
  select coalesce(array(select x from unnest(new_ids) as x where not (x = any (coalesce(old_ids, '{}')))), '{}')
$$;

-- One trigger serves every table. Each of its arguments names a checked column, 'column:table:how', how
-- being one of
--   exists  the id is null or names a row of the table in the school;
--   kept    the id names no row of the table in another school (the row it named may have gone);
--   list    a list of ids held as kept, of which only those the list did not hold before are checked.
create or replace function public.tavro_same_school()
returns trigger
language plpgsql
security definer
set search_path = ''
as $$
declare
  fresh boolean := tg_op = 'INSERT' or new.school_id is distinct from old.school_id;
  pick text;
  written jsonb;
  held jsonb;
  spec text;
  col text;
  ref_table text;
  how text;
  ids text[];
begin
  -- The checked columns only, never the whole row: another column may hold what has no jsonb form (a json
  -- document with \u0000 in a text), which is not this check's to refuse.
  pick := 'select jsonb_build_object('
          || (select string_agg(format('%L, to_jsonb(($1).%I)', split_part(a, ':', 1), split_part(a, ':', 1)), ', ')
              from unnest(tg_argv) as a)
          || ')';
  execute pick into written using new;
  if tg_op <> 'INSERT' then
    execute pick into held using old;
  end if;
  foreach spec in array tg_argv loop
    col := split_part(spec, ':', 1);
    ref_table := split_part(spec, ':', 2);
    how := split_part(spec, ':', 3);
    continue when not fresh and (written -> col) is not distinct from (held -> col);
    case how
      when 'exists' then
        perform public.tavro_require_same_school(tg_table_name, col, ref_table, new.school_id,
                                                 (written ->> col)::uuid);
      when 'kept' then
        perform public.tavro_refuse_other_school(tg_table_name, col, ref_table, new.school_id,
                                                 array[written ->> col]);
      when 'list' then
        continue when jsonb_typeof(written -> col) is distinct from 'array';
        ids := array(select jsonb_array_elements_text(written -> col));
        if not fresh and jsonb_typeof(held -> col) = 'array' then
          ids := public.tavro_added_ids(ids, array(select jsonb_array_elements_text(held -> col)));
        end if;
        perform public.tavro_refuse_other_school(tg_table_name, col, ref_table, new.school_id, ids);
    end case;
  end loop;
  return new;
end
$$;

-- The same checks over a whole statement at once, from its transition tables (added, and removed for an
-- update): for the tables a timetable save or copy writes thousands of rows of, where a check per row cost
-- more than the write itself. A row is checked as the row trigger checks it: every column when it is new
-- or moves to another school, else the columns it changes, and in a list only the ids it did not hold.
-- Refusals are those of the row trigger, for the first offending row found; an id that exists nowhere meets
-- the foreign key first, which refuses it with the same error.
create or replace function public.tavro_same_school_rows()
returns trigger
language plpgsql
security definer
set search_path = ''
as $$
declare
  spec text;
  col text;
  ref_table text;
  how text;
  source text;
  changed text;
  ids text;
  bad uuid;
begin
  foreach spec in array tg_argv loop
    col := split_part(spec, ':', 1);
    ref_table := split_part(spec, ':', 2);
    how := split_part(spec, ':', 3);
    if tg_op = 'INSERT' then
      source := 'added n';
      changed := 'true';
    else
      source := 'added n left join removed o on o.id = n.id';
      changed := format('(o.id is null or o.school_id is distinct from n.school_id or o.%1$I is distinct from n.%1$I)',
                        col);
    end if;
    if how = 'exists' then
      execute format('select n.%1$I from %2$s where n.%1$I is not null and %3$s and not exists '
                     '(select 1 from public.%4$I r where r.id = n.%1$I and r.school_id = n.school_id) limit 1',
                     col, source, changed, ref_table)
        into bad;
    else
      if how = 'kept' then
        ids := format('array[n.%I::text]', col);
      elsif tg_op = 'INSERT' then
        ids := format('n.%I', col);
      else
        ids := format('case when o.id is null or o.school_id is distinct from n.school_id then n.%1$I '
                      'else public.tavro_added_ids(n.%1$I, o.%1$I) end', col);
      end if;
      -- Texts are read as uuids the way the database reads them; a text that is no uuid names no row.
      execute format('select r.id from (select t.school_id, case when t.x ~ ''^[0-9a-fA-F]{32}$'' then t.x::uuid end as ref '
                     'from (select n.school_id, regexp_replace(e, ''[{}-]'', '''', ''g'') as x '
                     'from %1$s cross join lateral unnest(%2$s) as e where %3$s) as t) as w '
                     'join public.%4$I r on r.id = w.ref where r.school_id <> w.school_id limit 1',
                     source, ids, changed, ref_table)
        into bad;
    end if;
    if bad is not null then
      perform public.tavro_refuse_foreign_reference(tg_table_name, col, ref_table, bad);
    end if;
  end loop;
  return null;
end
$$;

-- Lessons and slots are checked per statement. Triggers of one kind fire in the order of their names: the
-- slots' cross-school check comes before their week check, as the row check did.
drop trigger if exists lessons_same_school on public.lessons;
drop trigger if exists schedule_slots_same_school on public.schedule_slots;

create or replace trigger lessons_cross_school_insert
  after insert on public.lessons
  referencing new table as added
  for each statement execute function public.tavro_same_school_rows(
    'subject_id:subjects:exists', 'specific_room_id:classrooms:exists', 'teacher_id:teachers:exists',
    'partner_teacher_id:teachers:exists', 'class_ids:classes:list');

create or replace trigger lessons_cross_school_update
  after update on public.lessons
  referencing old table as removed new table as added
  for each statement execute function public.tavro_same_school_rows(
    'subject_id:subjects:exists', 'specific_room_id:classrooms:exists', 'teacher_id:teachers:exists',
    'partner_teacher_id:teachers:exists', 'class_ids:classes:list');

create or replace trigger schedule_slots_cross_school_insert
  after insert on public.schedule_slots
  referencing new table as added
  for each statement execute function public.tavro_same_school_rows('lesson_id:lessons:exists',
                                                                    'assigned_room_id:classrooms:exists');

create or replace trigger schedule_slots_cross_school_update
  after update on public.schedule_slots
  referencing old table as removed new table as added
  for each statement execute function public.tavro_same_school_rows('lesson_id:lessons:exists',
                                                                    'assigned_room_id:classrooms:exists');

create or replace trigger teachers_same_school
  before insert or update of school_id, subjects_id, subject_ids, department_head_subject_ids on public.teachers
  for each row execute function public.tavro_same_school(
    'subjects_id:subjects:exists', 'subject_ids:subjects:list', 'department_head_subject_ids:subjects:list');

create or replace trigger teacher_schedule_overrides_same_school
  before insert or update of school_id, teacher_id on public.teacher_schedule_overrides
  for each row execute function public.tavro_same_school('teacher_id:teachers:exists');

-- The substitution history and what it sent (absences, cover, swaps and the teachers' notifications) keep
-- ids of teachers, absences and slots that may since have gone.
create or replace trigger teacher_absences_same_school
  before insert or update of school_id, teacher_id on public.teacher_absences
  for each row execute function public.tavro_same_school('teacher_id:teachers:kept');

create or replace trigger substitute_assignments_same_school
  before insert or update of school_id, absence_id, original_teacher_id, substitute_teacher_id, slot_id
  on public.substitute_assignments
  for each row execute function public.tavro_same_school(
    'absence_id:teacher_absences:kept', 'original_teacher_id:teachers:kept',
    'substitute_teacher_id:teachers:kept', 'slot_id:schedule_slots:kept');

create or replace trigger lesson_swaps_same_school
  before insert or update of school_id, first_slot_id, second_slot_id on public.lesson_swaps
  for each row execute function public.tavro_same_school('first_slot_id:schedule_slots:kept',
                                                         'second_slot_id:schedule_slots:kept');

create or replace trigger teacher_notifications_same_school
  before insert or update of school_id, recipient_teacher_id on public.teacher_notifications
  for each row execute function public.tavro_same_school('recipient_teacher_id:teachers:kept');

-- A slot lies inside its version's week: a day of its work days and a period of its day. A client that
-- loaded before a settings change (or raced one) would otherwise store slots on days and periods the school
-- no longer has, which no screen shows. Checked once per statement over all the rows it wrote, so that the
-- RPCs and plain REST batches are held alike; an update is checked for what it moves (a slot stored before
-- a change of the week may keep its place and still take a new room). Values outside the seven days and ten
-- periods are left to the range checks below. The week comes from tavro_version_week (functions.sql).
create or replace function public.tavro_slots_in_week()
returns trigger
language plpgsql
security definer
set search_path = ''
as $$
declare
  k record;
  bad record;
begin
  -- The week of each school and version the statement wrote, looked up once; then one pass over the rows of
  -- each (a statement writes one school's version as a rule), never a join the planner may nest.
  for k in
    select v.school_id, v.schedule_version, w.days, w.periods
    from (select distinct a.school_id, a.schedule_version from added a) as v
    cross join lateral public.tavro_version_week(v.school_id, v.schedule_version) as w
  loop
    if tg_op = 'INSERT' then
      select n.lesson_id, n.day_index, n.period_index, n.schedule_version into bad
      from added n
      where n.school_id = k.school_id and n.schedule_version = k.schedule_version
        and ((n.day_index between 0 and 6 and n.day_index >= k.days)
             or (n.period_index between 0 and 9 and n.period_index >= k.periods))
      limit 1;
    else
      select n.lesson_id, n.day_index, n.period_index, n.schedule_version into bad
      from added n
      join removed o on o.id = n.id
      where n.school_id = k.school_id and n.schedule_version = k.schedule_version
        and ((n.day_index between 0 and 6 and n.day_index >= k.days
              and (o.school_id is distinct from n.school_id or o.schedule_version is distinct from n.schedule_version
                   or o.day_index is distinct from n.day_index))
             or (n.period_index between 0 and 9 and n.period_index >= k.periods
                 and (o.school_id is distinct from n.school_id or o.schedule_version is distinct from n.schedule_version
                      or o.period_index is distinct from n.period_index)))
      limit 1;
    end if;
    if found then
      raise exception 'the slot of lesson % on day %, period % lies outside the week of schedule version % (% days, % periods)',
        bad.lesson_id, bad.day_index, bad.period_index, bad.schedule_version, k.days, k.periods
        using errcode = '22023',
              detail = format('Failing row: lesson_id=%s, day_index=%s, period_index=%s, schedule_version=%s.',
                              bad.lesson_id, bad.day_index, bad.period_index, bad.schedule_version);
    end if;
  end loop;
  return null;
end
$$;

-- The week a written slot is checked against must stay the week until the write commits: the school's row is
-- read FOR SHARE before the slot is written, so that a settings save (which holds the row FOR NO KEY UPDATE
-- while it shrinks the week and removes what falls outside) either waits for the write and then cleans what
-- it stored, or runs first and the write is checked against the new week. Taken in a BEFORE row trigger so
-- that it comes before the foreign keys' KEY SHARE lock on the same row (upgrading that one could deadlock
-- with a writer holding the school's lock), once per school and transaction.
create or replace function public.tavro_slot_school_share()
returns trigger
language plpgsql
security definer
set search_path = ''
as $$
begin
  if current_setting('tavro.slot_school_shared', true) is distinct from new.school_id::text then
    perform 1 from public.schools s where s.id = new.school_id for share;
    perform set_config('tavro.slot_school_shared', new.school_id::text, true);
  end if;
  return new;
end
$$;

create or replace trigger schedule_slots_school_share
  before insert or update of school_id, schedule_version, day_index, period_index on public.schedule_slots
  for each row execute function public.tavro_slot_school_share();

create or replace trigger schedule_slots_in_week_insert
  after insert on public.schedule_slots
  referencing new table as added
  for each statement execute function public.tavro_slots_in_week();

create or replace trigger schedule_slots_in_week_update
  after update on public.schedule_slots
  referencing old table as removed new table as added
  for each statement execute function public.tavro_slots_in_week();

-- One more revision of a version's timetable, once per transaction (its later calls leave it); answers the
-- revision. Nothing for a school that is gone (its deletion cascades to its slots). Security definer: the
-- revisions are read-only to their owner; callers are the slots' trigger and functions that checked the owner.
create or replace function public.tavro_move_schedule_revision(p_school_id uuid, p_schedule_version int)
returns bigint
language plpgsql
security definer
set search_path = ''
as $$
declare
  moved bigint;
begin
  insert into public.schedule_revisions as r (school_id, schedule_version, revision, moved_in)
  select p_school_id, p_schedule_version, 1, txid_current()
  where exists (select 1 from public.schools s where s.id = p_school_id)
  on conflict (school_id, schedule_version) do update set revision = r.revision + 1, moved_in = excluded.moved_in
    where r.moved_in is distinct from excluded.moved_in;
  select r.revision into moved from public.schedule_revisions r
  where r.school_id = p_school_id and r.schedule_version = p_schedule_version;
  return coalesce(moved, 0);
end
$$;

-- Every write to a version's slots moves its revision in the writer's transaction, whoever writes and by
-- whatever road (a save, a lock, a REST delete, a lesson's deletion cascading to its slots), so that an
-- editor that loaded the timetable before is refused instead of saving over the write unasked.
create or replace function public.tavro_slots_move_revision()
returns trigger
language plpgsql
security definer
set search_path = ''
as $$
begin
  if tg_op in ('INSERT', 'UPDATE') then
    perform public.tavro_move_schedule_revision(c.school_id, c.schedule_version)
    from (select distinct a.school_id, a.schedule_version from added a) c;
  end if;
  if tg_op in ('DELETE', 'UPDATE') then
    perform public.tavro_move_schedule_revision(c.school_id, c.schedule_version)
    from (select distinct r.school_id, r.schedule_version from removed r) c;
  end if;
  return null;
end
$$;

create or replace trigger schedule_slots_revision_insert
  after insert on public.schedule_slots
  referencing new table as added
  for each statement execute function public.tavro_slots_move_revision();

create or replace trigger schedule_slots_revision_update
  after update on public.schedule_slots
  referencing old table as removed new table as added
  for each statement execute function public.tavro_slots_move_revision();

create or replace trigger schedule_slots_revision_delete
  after delete on public.schedule_slots
  referencing old table as removed
  for each statement execute function public.tavro_slots_move_revision();

-- A version's week changes through save_school_settings, which moves a version's slots with their days and
-- removes those left outside (it marks its own update with tavro.settings_save). Any other write of the
-- school's row (a plain REST update) may change the week only where no stored slot is left outside it or
-- on another day than the one it was placed on.
create or replace function public.tavro_school_week_kept()
returns trigger
language plpgsql
security definer
set search_path = ''
as $$
declare
  v int;
  old_days text[];
  new_days text[];
  new_periods int;
  bad record;
begin
  if current_setting('tavro.settings_save', true) is not distinct from new.id::text then
    return new;
  end if;
  for v in 1 .. 3 loop
    old_days := public.tavro_version_work_days(old.schedule_versions_config, old.work_days,
                                               old.active_schedule_version, v);
    new_days := public.tavro_version_work_days(new.schedule_versions_config, new.work_days,
                                               new.active_schedule_version, v);
    new_periods := coalesce(public.tavro_version_periods(new.schedule_versions_config, new.periods_count,
                                                         new.active_schedule_version, v), 10);
    if old_days is distinct from new_days
       or new_periods < coalesce(public.tavro_version_periods(old.schedule_versions_config, old.periods_count,
                                                              old.active_schedule_version, v), 10) then
      select sl.day_index, sl.period_index into bad
      from public.schedule_slots sl
      where sl.school_id = new.id and sl.schedule_version = v
        and (sl.period_index >= new_periods
             or old_days[sl.day_index + 1] is distinct from new_days[sl.day_index + 1])
      limit 1;
      if found then
        raise exception 'the week of schedule version % would leave its slot on day %, period % outside it or on another day',
          v, bad.day_index, bad.period_index
          using errcode = '42501',
                hint = 'Change the work days and periods with save_school_settings, which moves and removes the slots with them.';
      end if;
    end if;
  end loop;
  return new;
end
$$;

create or replace trigger schools_week_kept
  before update of work_days, periods_count, schedule_versions_config, active_schedule_version on public.schools
  for each row execute function public.tavro_school_week_kept();

-- Statistics may outlive the copy they were taken of, and a notification log the class it was sent to.
create or replace trigger schedule_statistics_same_school
  before insert or update of school_id, snapshot_id on public.schedule_statistics
  for each row execute function public.tavro_same_school('snapshot_id:schedule_snapshots:kept');

create or replace trigger schedule_notification_logs_same_school
  before insert or update of school_id, target_class_id on public.schedule_notification_logs
  for each row execute function public.tavro_same_school('target_class_id:classes:kept');

-- A database set up before the one trigger had a function a table; the triggers above no longer use them.
drop function if exists public.tavro_lessons_same_school(), public.tavro_schedule_slots_same_school(),
  public.tavro_teachers_same_school(), public.tavro_teacher_schedule_overrides_same_school(),
  public.tavro_teacher_absences_same_school(), public.tavro_substitute_assignments_same_school(),
  public.tavro_lesson_swaps_same_school(), public.tavro_teacher_notifications_same_school();

-- Rows stored before these checks may name what they no longer may; copying such a row (a schedule version
-- onto another) would then be refused. A lesson keeps no teacher or partner that is not one of its
-- school's teachers (it becomes vacant, as a partner's lesson does when the partner is deleted), a teacher
-- no main subject that is not its school's (as when the subject is deleted), and the availability of a
-- teacher that is gone goes with it (as when the teacher is deleted).
update public.lessons l set teacher_id = null
where l.teacher_id is not null
  and not exists (select 1 from public.teachers t where t.id = l.teacher_id and t.school_id = l.school_id);
update public.lessons l set partner_teacher_id = null, partner_lesson_indices = null
where l.partner_teacher_id is not null
  and not exists (select 1 from public.teachers t where t.id = l.partner_teacher_id and t.school_id = l.school_id);
update public.teachers t set subjects_id = null
where t.subjects_id is not null
  and not exists (select 1 from public.subjects s where s.id = t.subjects_id and s.school_id = t.school_id);
delete from public.teacher_schedule_overrides o
where not exists (select 1 from public.teachers t where t.id = o.teacher_id and t.school_id = o.school_id);

-- The cover look-ups of one date: assignments by their absence, a day's slots of a version, and the
-- lessons of the absent teachers.
create index if not exists substitute_assignments_absence_idx on public.substitute_assignments (school_id, absence_id);
create index if not exists substitute_assignments_created_idx on public.substitute_assignments (school_id, created_at);
create index if not exists schedule_slots_school_version_day_idx on public.schedule_slots (school_id, schedule_version, day_index);
create index if not exists lessons_school_teacher_idx on public.lessons (school_id, teacher_id);

-- Ranges the screens keep, held by the database too: 1 to 10 periods and 0 to 6 breaks a day and at least
-- one work day, in the top-level columns and in every version of schedule_versions_config (an empty day
-- list reads back as Sunday to Thursday, another week than the one written); a lesson of at least one
-- block of at least one period; a slot on one of the seven days and one of the ten periods. Rows stored
-- before a rule existed stay as they are (the rule is added NOT VALID and validated once they all keep
-- it), but every new write keeps it.
create or replace function public.tavro_versions_config_valid(config json)
returns boolean
language sql
immutable
parallel safe
set search_path = ''
as $$
  select config is null or json_typeof(config) <> 'object' or not exists (
    select 1
    from json_each(config) as v(key, value)
    where v.key in ('1', '2', '3') and json_typeof(v.value) = 'object'
      and ((json_typeof(v.value -> 'work_days') = 'array' and json_array_length(v.value -> 'work_days') = 0)
           or (json_typeof(v.value -> 'periods_count') = 'number'
               and (v.value ->> 'periods_count')::numeric not between 1 and 10)
           or (json_typeof(v.value -> 'breaks_count') = 'number'
               and (v.value ->> 'breaks_count')::numeric not between 0 and 6)))
$$;

-- Work days are names of the week's days, as the application writes them: another name is read back as no
-- day at all, and an empty list as Sunday to Thursday. A version's work_days in schedule_versions_config is
-- such a list when present.
create or replace function public.tavro_day_names_valid(days text[])
returns boolean
language sql
immutable
parallel safe
set search_path = ''
as $$
  select days is null or not exists (
    select 1 from unnest(days) as d(name)
    where d.name is null
       or not (d.name = any (array['الأحد', 'الاثنين', 'الثلاثاء', 'الأربعاء', 'الخميس', 'الجمعة', 'السبت'])))
$$;

create or replace function public.tavro_versions_config_days_valid(config json)
returns boolean
language sql
immutable
parallel safe
set search_path = ''
as $$
  select config is null or json_typeof(config) <> 'object' or not exists (
    select 1
    from json_each(config) as v(key, value)
    where v.key in ('1', '2', '3') and json_typeof(v.value) = 'object'
      and v.value -> 'work_days' is not null and json_typeof(v.value -> 'work_days') <> 'null'
      and (json_typeof(v.value -> 'work_days') <> 'array'
           or exists (select 1 from json_array_elements(v.value -> 'work_days') as e(day)
                      where json_typeof(e.day) <> 'string')
           or not public.tavro_day_names_valid(array(select json_array_elements_text(v.value -> 'work_days')))))
$$;

-- An absence's affected periods: null, or a list of objects whose day_index and period_index are whole
-- numbers of the week's seven days and ten periods. The list itself is stored as sent.
create or replace function public.tavro_affected_periods_valid(periods json)
returns boolean
language sql
immutable
parallel safe
set search_path = ''
as $$
  select periods is null or json_typeof(periods) = 'null' or (json_typeof(periods) = 'array' and not exists (
    select 1
    from json_array_elements(periods) as e(v)
    where json_typeof(e.v) <> 'object'
       or json_typeof(e.v -> 'day_index') is distinct from 'number'
       or json_typeof(e.v -> 'period_index') is distinct from 'number'
       or (e.v ->> 'day_index') !~ '^[0-6]$'
       or (e.v ->> 'period_index') !~ '^[0-9]$'))
$$;

-- The bounds of the rest, named once:
--   * a week has at most 7 days of at most 10 periods, 70 periods in all: a slot's place, a teacher's
--     periods a day (0–10) and a week (0–70), where a break may stand (after period 0, before the first,
--     to 10);
--   * a lesson's blocks are what the lesson dialog lets one choose (1–999), its block a part of one day
--     (1–10 periods); a timetable is one of the three schedule versions;
--   * a name of a school, teacher, subject, class, room, saved copy or school app admin is at most 200
--     characters, longer than any a school uses.
do $$
declare
  c record;
begin
  for c in
    select * from (values
      ('schools', 'schools_periods_count_range', 'check (periods_count between 1 and 10)'),
      ('schools', 'schools_breaks_count_range', 'check (breaks_count between 0 and 6)'),
      ('schools', 'schools_work_days_not_empty', 'check (cardinality(work_days) > 0)'),
      ('schools', 'schools_work_days_names', 'check (public.tavro_day_names_valid(work_days))'),
      ('schools', 'schools_schedule_versions_config_days',
       'check (public.tavro_versions_config_days_valid(schedule_versions_config))'),
      ('schools', 'schools_schedule_versions_config_ranges',
       'check (public.tavro_versions_config_valid(schedule_versions_config))'),
      ('lessons', 'lessons_periods_count_range', 'check (periods_count >= 1)'),
      ('lessons', 'lessons_duration_range', 'check (duration >= 1)'),
      ('schedule_slots', 'schedule_slots_day_index_range', 'check (day_index between 0 and 6)'),
      ('schedule_slots', 'schedule_slots_period_index_range', 'check (period_index between 0 and 9)'),
      ('schedule_slots', 'schedule_slots_schedule_version_range', 'check (schedule_version between 1 and 3)'),
      ('lessons', 'lessons_schedule_version_range', 'check (schedule_version between 1 and 3)'),
      ('lessons', 'lessons_periods_count_most', 'check (periods_count <= 999)'),
      ('lessons', 'lessons_duration_most', 'check (duration <= 10)'),
      ('schools', 'schools_breaks_after_periods_range',
       'check (0 <= all (coalesce(breaks_after_periods, ''{}'')) and 10 >= all (coalesce(breaks_after_periods, ''{}'')))'),
      ('teachers', 'teachers_target_periods_per_week_range', 'check (target_periods_per_week between 0 and 70)'),
      ('teachers', 'teachers_max_periods_per_day_range', 'check (max_periods_per_day between 0 and 10)'),
      ('teacher_absences', 'teacher_absences_affected_periods_shape',
       'check (public.tavro_affected_periods_valid(affected_periods))'),
      ('schools', 'schools_name_length', 'check (char_length(name) <= 200)'),
      ('teachers', 'teachers_name_length', 'check (char_length(name) <= 200)'),
      ('subjects', 'subjects_name_length', 'check (char_length(name) <= 200)'),
      ('subjects_fixed', 'subjects_fixed_name_length', 'check (char_length(name) <= 200)'),
      ('classes', 'classes_name_length', 'check (char_length(name) <= 200)'),
      ('classrooms', 'classrooms_name_length', 'check (char_length(name) <= 200)'),
      ('school_app_admins', 'school_app_admins_full_name_length', 'check (char_length(full_name) <= 200)'),
      ('schedule_snapshots', 'schedule_snapshots_name_length', 'check (char_length(name) <= 200)'),
      -- A saved copy of the largest school's version is about 3 MB (bench_backend --limits): 8 MB leaves it
      -- room, and keeps a read of a school's copies from costing the server gigabytes.
      ('schedule_snapshots', 'schedule_snapshots_data_size', 'check (octet_length(snapshot_data::text) <= 8388608)'))
      as t(tbl, name, definition)
  loop
    if not exists (select 1 from pg_constraint k
                   where k.conrelid = format('public.%I', c.tbl)::regclass and k.conname = c.name) then
      execute format('alter table public.%I add constraint %I %s not valid', c.tbl, c.name, c.definition);
    end if;
    if exists (select 1 from pg_constraint k
               where k.conrelid = format('public.%I', c.tbl)::regclass and k.conname = c.name
                 and not k.convalidated) then
      begin
        execute format('alter table public.%I validate constraint %I', c.tbl, c.name);
      exception when check_violation then
        raise notice '% keeps rows stored before the rule; new writes keep it', c.name;
      end;
    end if;
  end loop;
end
$$;

-- The school's own secret for the ids of the rows an aSc import makes (items, plan lines, slots): those ids
-- come from the export's ids, which another account may know, so they are mixed with this secret, which
-- only the school's owner reads (policies.sql); made on first need (asc_import_secret) and never changed,
-- so that an export imported again comes to the same rows. A data directory from before it gets the table
-- at its next start and each school its secret at its next import.
create table if not exists public.school_import_secrets (
  school_id uuid primary key references public.schools (id) on delete cascade,
  secret text not null
    default replace(gen_random_uuid()::text || gen_random_uuid()::text, '-', '')
    constraint school_import_secrets_secret_length check (char_length(secret) >= 32),
  created_at timestamptz not null default now()
);

-- The first answer of each write sent under an id (run_write_once): a write sent again after its answer was
-- lost is answered with it instead of running twice. Kept a day; read and written only by the functions.
create table if not exists public.answered_writes (
  school_id uuid not null references public.schools (id) on delete cascade,
  write_id uuid not null,
  answer json not null,
  written_at timestamptz not null default now(),
  primary key (school_id, write_id)
);
alter table public.answered_writes enable row level security;
