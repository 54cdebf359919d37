-- Tavro Timetable: database functions, called as POST /rest/v1/rpc/<name>.
--
-- Applied after schema.sql and policies.sql, and again whenever a db/*.sql file changes: write every
-- function as `create or replace`. Functions run as the caller (security invoker) unless they say
-- otherwise, so row-level security still decides what they may touch; each one that takes a school id
-- checks that the caller owns that school before it changes anything.
--
-- Keep one section per feature, headed by a comment, in the order they were added.

-- The caller owns the school, or the whole call is refused (42501) before anything is read or written.
create or replace function public.tavro_require_school_owner(p_school_id uuid)
returns void
language plpgsql
security invoker
set search_path = public
as $$
begin
  if not exists (select 1 from public.schools s where s.id = p_school_id and s.owner_id = auth.uid()) then
    raise exception 'not the owner of school %', p_school_id using errcode = '42501';
  end if;
end;
$$;

-- The lock every writer of a school's timetable takes first, before it reads what is stored: the school's
-- row, FOR NO KEY UPDATE (the caller must own it, else 42501). Two saves of one school then run one after
-- the other, the second reading what the first stored, so that one of them wins whole; and since every
-- writer takes this one lock first, the key-share locks of the foreign keys cannot form a cycle with it.
-- A save waits for the ones before it (a big school's full save holds the lock about two seconds), but not
-- without end: past tavro.school_lock_wait (what tavro-backend leaves of a save's 15 s wait for the lock
-- once it has queued it; 15 s when unset) the call is refused with 55P03 (lock_not_available), which the
-- application reads as another save of the school still running. The bound covers this lock alone.
create or replace function public.tavro_lock_school(p_school_id uuid)
returns void
language plpgsql
security invoker
set search_path = public
as $$
declare
  waited text := current_setting('lock_timeout');
  owned boolean;
begin
  perform set_config('lock_timeout', coalesce(nullif(current_setting('tavro.school_lock_wait', true), ''), '15s'), true);
  perform 1 from public.schools s where s.id = p_school_id and s.owner_id = auth.uid() for no key update;
  owned := found;
  perform set_config('lock_timeout', waited, true);
  if not owned then
    raise exception 'not the owner of school %', p_school_id using errcode = '42501';
  end if;
end;
$$;

-- Refuses a schedule version other than 1, 2 or 3.
create or replace function public.tavro_require_version(p_schedule_version int)
returns void
language plpgsql
immutable
set search_path = public
as $$
begin
  if p_schedule_version is null or p_schedule_version not between 1 and 3 then
    raise exception 'schedule version must be 1, 2 or 3' using errcode = '22023';
  end if;
end;
$$;

-- Refuses an argument that is not a JSON array; p_name names it in the message.
create or replace function public.tavro_require_json_array(p_value json, p_name text)
returns void
language plpgsql
immutable
set search_path = public
as $$
begin
  if json_typeof(p_value) <> 'array' then
    raise exception '% must be a JSON array', p_name using errcode = '22023';
  end if;
end;
$$;

-- The revision of a version's timetable as stored (0 before the first save that changed it).
create or replace function public.tavro_schedule_revision(p_school_id uuid, p_schedule_version int)
returns bigint
language sql
stable
security invoker
set search_path = public
as $$
  select coalesce((select r.revision from public.schedule_revisions r
                   where r.school_id = p_school_id and r.schedule_version = p_schedule_version), 0)
$$;

-- A save based on the version's timetable as it was at revision p_expected is refused with PT409 (409
-- Conflict) when another save has changed that timetable since; null expects nothing (a save over whatever
-- is stored, chosen knowingly). The caller holds the school's lock, so no other save comes between this
-- check and its writes.
create or replace function public.tavro_require_schedule_revision(
  p_school_id uuid,
  p_schedule_version int,
  p_expected bigint)
returns void
language plpgsql
stable
security invoker
set search_path = public
as $$
declare
  stored bigint;
begin
  if p_expected is null then
    return;
  end if;
  stored := public.tavro_schedule_revision(p_school_id, p_schedule_version);
  if stored <> p_expected then
    raise exception 'the timetable of version % was changed by another save since it was loaded', p_schedule_version
      using errcode = 'PT409', detail = format('loaded at revision %s, now at revision %s', p_expected, stored);
  end if;
end;
$$;

-- The version's timetable at its next revision (once per transaction, as every write of its slots moves
-- it); answers the revision. For writes that change a version without writing its slots (a copy of an
-- empty version onto it). Security definer: the revisions are read-only to their owner.
create or replace function public.tavro_bump_schedule_revision(p_school_id uuid, p_schedule_version int)
returns bigint
language plpgsql
security definer
set search_path = ''
as $$
begin
  perform public.tavro_require_school_owner(p_school_id);
  return public.tavro_move_schedule_revision(p_school_id, p_schedule_version);
end;
$$;

-- The writes of a timetable save once each written row is paired with the stored slot it keeps. p_pairs is a
-- JSON array of {id, ord, lesson_id, day_index, period_index, room_id, is_locked}: a stored slot (id) without a
-- row (ord) is deleted, one with a row takes the row's room and lock where they differ, and a row without a
-- stored slot is inserted, in row order. Answers how many rows each kind of write touched; when any was, the
-- version's timetable is at its next revision.
-- Callable on its own (the invoker RPCs need its grant), it checks the owner and the version itself and
-- touches only slots of that school and version, whatever ids the pairs name.
create or replace function public.tavro_write_slot_pairs(
  p_school_id uuid,
  p_schedule_version int,
  p_pairs jsonb,
  out rows_deleted integer,
  out rows_updated integer,
  out rows_inserted integer)
language plpgsql
security invoker
set search_path = public
as $$
begin
  perform public.tavro_lock_school(p_school_id);
  perform public.tavro_require_version(p_schedule_version);
  if jsonb_typeof(p_pairs) is distinct from 'array' then
    raise exception 'p_pairs must be a JSON array' using errcode = '22023';
  end if;
  with paired as (
    select *
    from jsonb_to_recordset(p_pairs)
      as p(id uuid, ord bigint, lesson_id uuid, day_index int, period_index int, room_id uuid, is_locked boolean)),
  -- The ids to delete as one array looked up by key: a join with the pairs, whose count the planner cannot
  -- know, was planned as a scan of every pair for every stored slot.
  gone as (
    delete from public.schedule_slots s
    where s.id = any (array(select p.id from paired p where p.ord is null))
      and s.school_id = p_school_id and s.schedule_version = p_schedule_version
    returning 1),
  changed as (
    update public.schedule_slots s
    set assigned_room_id = p.room_id, is_locked = p.is_locked
    from paired p
    where p.id is not null and p.ord is not null and s.id = p.id
      and s.school_id = p_school_id and s.schedule_version = p_schedule_version
      and (s.assigned_room_id is distinct from p.room_id or s.is_locked is distinct from p.is_locked)
    returning 1),
  added as (
    insert into public.schedule_slots
      (school_id, lesson_id, day_index, period_index, assigned_room_id, schedule_version, is_locked)
    select p_school_id, p.lesson_id, p.day_index, p.period_index, p.room_id, p_schedule_version, p.is_locked
    from paired p
    where p.id is null
    order by p.ord
    returning 1)
  select (select count(*) from gone), (select count(*) from changed), (select count(*) from added)
    into rows_deleted, rows_updated, rows_inserted;
  if rows_deleted + rows_updated + rows_inserted > 0 then
    perform public.tavro_bump_schedule_revision(p_school_id, p_schedule_version);
  end if;
end
$$;

-- Keeps a manual save's id and answer with the revision it left, so that the same save sent again is known
-- (replace_schedule_slots). The caller holds the school's lock. Security definer: the revisions are
-- read-only to their owner.
create or replace function public.tavro_note_schedule_save(
  p_school_id uuid,
  p_schedule_version int,
  p_save_id uuid,
  p_answer json)
returns void
language plpgsql
security definer
set search_path = ''
as $$
begin
  perform public.tavro_require_school_owner(p_school_id);
  insert into public.schedule_revisions as r
    (school_id, schedule_version, revision, last_save_id, last_save_revision, last_save_answer)
  values (p_school_id, p_schedule_version, 0, p_save_id, 0, p_answer)
  on conflict (school_id, schedule_version) do update
    set last_save_id = excluded.last_save_id, last_save_revision = r.revision, last_save_answer = excluded.last_save_answer;
end
$$;

-- Manual save of a timetable: makes the slots of one school and schedule version equal to the given rows in
-- one transaction, so a failure part-way leaves the previous timetable in place. p_rows is a JSON array of
-- {id, lesson_id, day_index, period_index, assigned_room_id, is_locked} (id: the slot as it was loaded,
-- may be missing); school and version come from the arguments, never from the rows. An empty array empties
-- the version only with p_allow_empty.
-- A stored slot whose lesson, day and period a row repeats keeps its row and id (cover and swap records
-- point at it); only its room and lock are written, when they differ. Stored slots that no row repeats are
-- deleted and rows that repeat no stored slot are inserted.
-- p_expected_revision is the revision of the version's timetable that the rows are based on (the one read
-- with them): when another write has changed the timetable since, nothing is written and the call is
-- refused with PT409; null saves over whatever is stored. Answers {rows_written, revision}, the revision the
-- timetable is at after the save.
-- p_save_id names the save: the same save sent again once it was stored (its answer lost on the way) finds
-- itself the version's last write and is no conflict: it writes what still differs and, when nothing does,
-- is answered as the first time.
-- Rows of a lesson the school no longer holds (another machine deleted it since the editor read it: a
-- study-plan line, or a teacher or subject with its lessons) are left out, and a room the school no longer
-- holds is cleared from its row, so that such a save, or a save over it, stores the rest instead of failing
-- on a missing key every time; the answer then adds rows_dropped and dropped_lesson_ids. A lesson of another
-- school is as missing as a deleted one (nothing is written for it). Left with no row, the save needs
-- p_allow_empty like an empty one.
-- A lesson's rows past its weekly periods (weekly_lessons) are left out too, so that no save puts back the
-- periods a lesson was lowered by elsewhere: its locked rows are kept first, then those whose lesson, day and
-- period the stored timetable holds, then the rest in row order; the answer then adds rows_over_count and
-- over_count_rows ([{lesson_id, day_index, period_index}], in row order).
create or replace function public.replace_schedule_slots(
  p_school_id uuid,
  p_schedule_version int,
  p_rows json,
  p_allow_empty boolean,
  p_expected_revision bigint,
  p_save_id uuid)
returns json
language plpgsql
security invoker
set search_path = public
as $$
declare
  rows_json json := coalesce(p_rows, '[]'::json);
  pairs jsonb;
  written integer;
  stored public.schedule_revisions%rowtype;
  answer json;
  dropped integer := 0;
  dropped_lessons text[];
  unnamed integer;
  over_rows jsonb;
  over_ords bigint[];
  over_lessons uuid[];
begin
  perform public.tavro_lock_school(p_school_id);
  perform public.tavro_require_version(p_schedule_version);
  select * into stored from public.schedule_revisions r
  where r.school_id = p_school_id and r.schedule_version = p_schedule_version;
  if not coalesce(p_save_id is not null and found and stored.last_save_id = p_save_id
                  and stored.last_save_revision = stored.revision, false) then
    perform public.tavro_require_schedule_revision(p_school_id, p_schedule_version, p_expected_revision);
  end if;
  perform public.tavro_require_json_array(rows_json, 'p_rows');
  if json_array_length(rows_json) = 0 and not coalesce(p_allow_empty, false) then
    raise exception 'refusing to empty the timetable without p_allow_empty' using errcode = '22023';
  end if;
  -- Every slot must name a lesson. Only lessons of this school are written (a foreign key alone would accept
  -- another school's); the rows of any other lesson are left out below and counted here, in one pass over the
  -- rows that copies none of them and looks each lesson up once. The same pass counts each lesson's rows, so
  -- that the lessons past their weekly periods are known without sorting any row. The school's lock is held:
  -- no lesson goes between this read and the writes.
  select coalesce(sum(g.n) filter (where g.lesson_id is null), 0),
         coalesce(sum(g.n) filter (where g.lesson_id is not null and l.id is null), 0),
         array_agg(g.lesson_id::text order by g.lesson_id::text)
           filter (where g.lesson_id is not null and l.id is null),
         coalesce(array_agg(g.lesson_id)
                    filter (where l.id is not null and g.n > greatest(coalesce(l.weekly_lessons, 1), 1)),
                  '{}'::uuid[])
    into unnamed, dropped, dropped_lessons, over_lessons
  from (select r.lesson_id, count(*) as n
        from json_to_recordset(rows_json) as r(lesson_id uuid)
        group by r.lesson_id) as g
  left join public.lessons l on l.id = g.lesson_id and l.school_id = p_school_id;
  if unnamed > 0 then
    raise exception 'a slot names no lesson of school %', p_school_id using errcode = '23503';
  end if;
  if dropped > 0 and dropped = json_array_length(rows_json) and not coalesce(p_allow_empty, false) then
    raise exception 'refusing to empty the timetable without p_allow_empty' using errcode = '22023';
  end if;

  -- A lesson's rows past its weekly periods: locked first, then those the stored timetable holds (an
  -- uncorrelated IN, hashed once), then row order keep their place. Only the rows of lessons over their count
  -- are ranked.
  over_rows := '[]'::jsonb;
  over_ords := '{}'::bigint[];
  if cardinality(over_lessons) > 0 then
    select coalesce(jsonb_agg(jsonb_build_object('lesson_id', o.lesson_id, 'day_index', o.day_index,
                                                 'period_index', o.period_index) order by o.ord), '[]'::jsonb),
           coalesce(array_agg(o.ord), '{}'::bigint[])
      into over_rows, over_ords
    from (
      select r.ord, r.lesson_id, r.day_index, r.period_index, l.weekly_lessons,
             row_number() over (partition by r.lesson_id
                                order by coalesce(r.is_locked, false) desc,
                                         coalesce((r.lesson_id, r.day_index, r.period_index) in
                                                  (select s.lesson_id, s.day_index, s.period_index
                                                   from public.schedule_slots s
                                                   where s.school_id = p_school_id
                                                     and s.schedule_version = p_schedule_version
                                                     and s.lesson_id = any (over_lessons)), false) desc,
                                         r.ord) as place
      from rows from (json_to_recordset(rows_json)
                        as (lesson_id uuid, day_index int, period_index int, is_locked boolean))
           with ordinality as r(lesson_id, day_index, period_index, is_locked, ord)
      join public.lessons l on l.id = r.lesson_id and l.school_id = p_school_id
      where r.lesson_id = any (over_lessons)) as o
    where o.place > greatest(coalesce(o.weekly_lessons, 1), 1);
  end if;

  -- The nth row of a (lesson, day, period) pairs with the nth stored slot of it, so repeats pair one to one;
  -- of two stored slots of one lesson in one cell, the one a row names by its id stays (looked up with an
  -- uncorrelated IN, which is hashed once, not a scan of the rows for every stored slot).
  with wanted as (
    select r.ord, r.id, r.lesson_id, r.day_index, r.period_index, c.id as assigned_room_id,
           coalesce(r.is_locked, false) as is_locked,
           row_number() over (partition by r.lesson_id, r.day_index, r.period_index order by r.ord) as nth
    from rows from (json_to_recordset(rows_json)
                      as (id text, lesson_id uuid, day_index int, period_index int, assigned_room_id uuid,
                          is_locked boolean))
         with ordinality as r(id, lesson_id, day_index, period_index, assigned_room_id, is_locked, ord)
    left join public.classrooms c on c.id = r.assigned_room_id and c.school_id = p_school_id
    -- The rows of a lesson the school does not hold are left out (looked at only when some are), and so
    -- are the rows past a lesson's weekly periods.
    where (dropped = 0
           or r.lesson_id in (select l.id from public.lessons l where l.school_id = p_school_id))
      and (cardinality(over_ords) = 0 or r.ord <> all (over_ords))),
  present as (
    select s.id, s.lesson_id, s.day_index, s.period_index,
           row_number() over (partition by s.lesson_id, s.day_index, s.period_index
                              order by coalesce(s.id::text in (select w.id from wanted w where w.id is not null),
                                                false) desc, s.id) as nth
    from public.schedule_slots s
    where s.school_id = p_school_id and s.schedule_version = p_schedule_version),
  paired as (
    select s.id, w.ord, w.lesson_id, w.day_index, w.period_index, w.assigned_room_id as room_id, w.is_locked
    from present s
    full join wanted w
      on w.lesson_id = s.lesson_id and w.day_index = s.day_index and w.period_index = s.period_index
     and w.nth = s.nth)
  select coalesce(jsonb_agg(to_jsonb(p)), '[]'::jsonb) into pairs from paired p;
  select w.rows_deleted + w.rows_updated + w.rows_inserted into written
  from public.tavro_write_slot_pairs(p_school_id, p_schedule_version, pairs) w;
  if coalesce(written = 0 and p_save_id is not null and stored.last_save_id = p_save_id
              and stored.last_save_revision = stored.revision, false) then
    return stored.last_save_answer;
  end if;
  if dropped > 0 then
    answer := json_build_object('rows_written', written,
                                'revision', public.tavro_schedule_revision(p_school_id, p_schedule_version),
                                'rows_dropped', dropped, 'dropped_lesson_ids', to_json(dropped_lessons));
  else
    answer := json_build_object('rows_written', written,
                                'revision', public.tavro_schedule_revision(p_school_id, p_schedule_version));
  end if;
  if jsonb_array_length(over_rows) > 0 then
    answer := (answer::jsonb || jsonb_build_object('rows_over_count', jsonb_array_length(over_rows),
                                                   'over_count_rows', over_rows))::json;
  end if;
  if p_save_id is not null then
    perform public.tavro_note_schedule_save(p_school_id, p_schedule_version, p_save_id, answer);
  end if;
  return answer;
end
$$;
revoke all on function public.replace_schedule_slots(uuid, int, json, boolean, bigint, uuid) from public, anon;
grant execute on function public.replace_schedule_slots(uuid, int, json, boolean, bigint, uuid) to authenticated;

-- The same save without an id.
create or replace function public.replace_schedule_slots(
  p_school_id uuid,
  p_schedule_version int,
  p_rows json,
  p_allow_empty boolean,
  p_expected_revision bigint)
returns json
language plpgsql
security invoker
set search_path = public
as $$
begin
  return public.replace_schedule_slots(p_school_id, p_schedule_version, p_rows, p_allow_empty,
                                       p_expected_revision, null::uuid);
end
$$;
revoke all on function public.replace_schedule_slots(uuid, int, json, boolean, bigint) from public, anon;
grant execute on function public.replace_schedule_slots(uuid, int, json, boolean, bigint) to authenticated;

-- The same save without a revision (the call as it was before revisions were kept): over whatever is
-- stored. Answers the number of rows written.
create or replace function public.replace_schedule_slots(
  p_school_id uuid,
  p_schedule_version int,
  p_rows json,
  p_allow_empty boolean default false)
returns integer
language plpgsql
security invoker
set search_path = public
as $$
begin
  return (public.replace_schedule_slots(p_school_id, p_schedule_version, p_rows, coalesce(p_allow_empty, false),
                                        null::bigint) ->> 'rows_written')::integer;
end
$$;
revoke all on function public.replace_schedule_slots(uuid, int, json, boolean) from public, anon;
grant execute on function public.replace_schedule_slots(uuid, int, json, boolean) to authenticated;

-- Save of a generated timetable: in one transaction, removes the version's slots whose lesson is no longer in
-- the version's study plan (locked or not), then replaces every slot not named in p_locked_ids (all of them
-- when none are named) by the engine's rows, except those whose lesson already holds that cell among the
-- kept slots (skipped_occupied), that repeat an earlier row's lesson, day and period (skipped_dup) or that
-- lie outside the version's week, its work days and periods (skipped_outside_week), or whose lesson the
-- school no longer holds (skipped_missing_lesson: deleted while the engine ran). p_rows
-- is a JSON array of {lesson_id, day_index, period_index, assigned_room_id} in the engine's order. A result
-- without any slot replaces a non-empty timetable only with p_allow_empty. Answers the save's counters.
-- A replaced slot that the engine puts back at the same lesson, day and period keeps its row and id (cover
-- and swap records point at it), with the engine's room and unlocked; the counters count it as replaced and
-- inserted again, and rows_deleted, rows_updated, rows_inserted and rows_kept tell what was written.
-- p_expected_revision, as in replace_schedule_slots: the revision at which the generation read the
-- timetable (its locked slots); a save since refuses this one with PT409, null saves over it. revision
-- tells the revision after the save.
create or replace function public.save_generated_schedule(
  p_school_id uuid,
  p_schedule_version int,
  p_rows json,
  p_locked_ids json,
  p_allow_empty boolean,
  p_expected_revision bigint)
returns json
language plpgsql
security invoker
set search_path = public
as $$
declare
  rows_json json := coalesce(p_rows, '[]'::json);
  locked_json json := coalesce(p_locked_ids, '[]'::json);
  locked text[];
  had_rows boolean;
  deleted_not_in_plan integer := 0;
  deleted_unlocked integer := 0;
  locked_after integer;
  skipped_occupied integer;
  skipped_dup integer;
  skipped_outside_week integer;
  skipped_missing_lesson integer := 0;
  skipped_over_count integer;
  over_rows jsonb;
  week_days integer;
  week_periods integer;
  placed integer;
  rows_deleted integer;
  rows_updated integer;
  rows_inserted integer;
  pairs jsonb;
  db_after integer;
begin
  perform public.tavro_lock_school(p_school_id);
  perform public.tavro_require_version(p_schedule_version);
  perform public.tavro_require_json_array(rows_json, 'p_rows');
  perform public.tavro_require_json_array(locked_json, 'p_locked_ids');
  perform public.tavro_require_schedule_revision(p_school_id, p_schedule_version, p_expected_revision);
  -- Every slot must name a lesson.
  if exists (select 1 from json_array_elements(rows_json) as e(value)
             where nullif(btrim(e.value ->> 'lesson_id'), '') is null) then
    raise exception 'a slot names no lesson of school %', p_school_id using errcode = '23503';
  end if;
  -- Only lessons of this school are written (a foreign key alone would accept another school's). A lesson
  -- deleted while the engine ran (another machine's study-plan line, teacher or subject) is left out and
  -- counted (skipped_missing_lesson), as the manual save leaves it out, instead of refusing the whole
  -- generation on its key; the school's lock is held, so none goes between this read and the writes.
  select coalesce(json_agg(e.value order by e.ord) filter (where l.id is not null), '[]'::json),
         count(*) filter (where l.id is null)
    into rows_json, skipped_missing_lesson
  from json_array_elements(rows_json) with ordinality as e(value, ord)
  left join public.lessons l on l.id = (e.value ->> 'lesson_id')::uuid and l.school_id = p_school_id;
  select coalesce(array_agg(v), '{}') into locked from json_array_elements_text(locked_json) as t(v) where v <> '';
  -- Rows outside the version's week are left out (skipped_outside_week): the slots table refuses them, and
  -- the rows counted as to be inserted must be the rows that can be.
  select w.days, w.periods into week_days, week_periods from public.tavro_version_week(p_school_id, p_schedule_version) w;

  select exists (select 1 from public.schedule_slots s
                 where s.school_id = p_school_id and s.schedule_version = p_schedule_version)
    into had_rows;

  with gone as (
    delete from public.schedule_slots s
    where s.school_id = p_school_id and s.schedule_version = p_schedule_version
      and (s.lesson_id is null
           or not exists (select 1 from public.lessons l
                          where l.id = s.lesson_id and l.school_id = p_school_id
                            and l.schedule_version = p_schedule_version))
    returning 1)
  select count(*) into deleted_not_in_plan from gone;
  if deleted_not_in_plan > 0 then
    perform public.tavro_bump_schedule_revision(p_school_id, p_schedule_version);
  end if;

  if cardinality(locked) > 0 then
    select count(*) into deleted_unlocked
    from public.schedule_slots s
    where s.school_id = p_school_id and s.schedule_version = p_schedule_version and not (s.id::text = any (locked));
  end if;

  select count(*) into locked_after
  from (select distinct s.lesson_id, s.day_index, s.period_index
        from public.schedule_slots s
        where s.school_id = p_school_id and s.schedule_version = p_schedule_version
          and s.id::text = any (locked) and s.lesson_id is not null) as cells;

  with input as (
    select e.ord,
           (e.value ->> 'lesson_id')::uuid as lesson_id,
           (e.value ->> 'day_index')::int as day_index,
           (e.value ->> 'period_index')::int as period_index,
           nullif(btrim(e.value ->> 'assigned_room_id'), '')::uuid as room_id
    from json_array_elements(rows_json) with ordinality as e(value, ord)),
  placed_in as (
    select i.*,
           i.day_index is null or i.period_index is null
             or i.day_index not between 0 and week_days - 1
             or i.period_index not between 0 and week_periods - 1 as outside
    from input i),
  marked as (
    select i.*,
           not i.outside and exists (select 1 from public.schedule_slots s
                   where s.school_id = p_school_id and s.schedule_version = p_schedule_version
                     and s.id::text = any (locked)
                     and s.lesson_id = i.lesson_id and s.day_index = i.day_index
                     and s.period_index = i.period_index) as occupied,
           row_number() over (partition by i.lesson_id, i.day_index, i.period_index order by i.ord) as nth
    from placed_in i),
  -- A lesson lowered while the engine ran (a lowering that took no placed period off moves no revision)
  -- keeps no more periods than its weekly count: the locked slots it keeps count first, then the engine's
  -- rows in their order.
  kept_locked as (
    select s.lesson_id, count(*) as n
    from public.schedule_slots s
    where s.school_id = p_school_id and s.schedule_version = p_schedule_version
      and s.id::text = any (locked) and s.lesson_id is not null
    group by s.lesson_id),
  over_count as (
    select o.ord, o.lesson_id, o.day_index, o.period_index
    from (select m.ord, m.lesson_id, m.day_index, m.period_index, l.weekly_lessons,
                 coalesce(kl.n, 0) as locked_before,
                 row_number() over (partition by m.lesson_id order by m.ord) as place
          from marked m
          join public.lessons l on l.id = m.lesson_id and l.school_id = p_school_id
          left join kept_locked kl on kl.lesson_id = m.lesson_id
          where not m.outside and not m.occupied and m.nth = 1) as o
    where o.locked_before + o.place > greatest(coalesce(o.weekly_lessons, 1), 1)),
  wanted as (
    select * from marked
    where not outside and not occupied and nth = 1 and ord not in (select oc.ord from over_count oc)),
  -- The slots to replace; the first of each (lesson, day, period) may stay for a wanted row of that cell.
  replaced as (
    select s.id, s.lesson_id, s.day_index, s.period_index,
           row_number() over (partition by s.lesson_id, s.day_index, s.period_index order by s.id) as nth
    from public.schedule_slots s
    where s.school_id = p_school_id and s.schedule_version = p_schedule_version
      and not (s.id::text = any (locked))),
  -- The engine's slots are unlocked.
  paired as (
    select r.id, w.ord, w.lesson_id, w.day_index, w.period_index, w.room_id, false as is_locked
    from replaced r
    full join wanted w
      on w.lesson_id = r.lesson_id and w.day_index = r.day_index and w.period_index = r.period_index
     and w.nth = r.nth)
  select (select count(*) from marked where occupied),
         (select count(*) from marked where not outside and not occupied and nth > 1),
         (select count(*) from marked where outside),
         (select count(*) from wanted),
         (select count(*) from over_count),
         (select coalesce(jsonb_agg(jsonb_build_object('lesson_id', oc.lesson_id, 'day_index', oc.day_index,
                                                       'period_index', oc.period_index) order by oc.ord),
                           '[]'::jsonb)
          from over_count oc),
         (select coalesce(jsonb_agg(to_jsonb(p)), '[]'::jsonb) from paired p)
    into skipped_occupied, skipped_dup, skipped_outside_week, placed, skipped_over_count, over_rows, pairs;
  select w.rows_deleted, w.rows_updated, w.rows_inserted into rows_deleted, rows_updated, rows_inserted
  from public.tavro_write_slot_pairs(p_school_id, p_schedule_version, pairs) w;

  select count(*) into db_after
  from public.schedule_slots s
  where s.school_id = p_school_id and s.schedule_version = p_schedule_version;

  if had_rows and db_after = 0 and not coalesce(p_allow_empty, false) then
    raise exception 'refusing to empty the timetable without p_allow_empty' using errcode = '22023';
  end if;

  return json_build_object(
    'deleted_not_in_plan', deleted_not_in_plan,
    'deleted_unlocked', deleted_unlocked,
    'locked_in_db_after_delete', locked_after,
    'skipped_occupied', skipped_occupied,
    'skipped_dup', skipped_dup,
    'skipped_outside_week', skipped_outside_week,
    'skipped_missing_lesson', skipped_missing_lesson,
    'skipped_over_count', skipped_over_count,
    'over_count_rows', over_rows,
    'to_insert', placed,
    'db_after', db_after,
    'rows_deleted', deleted_not_in_plan + rows_deleted,
    'rows_updated', rows_updated,
    'rows_inserted', rows_inserted,
    'rows_kept', placed - rows_inserted,
    'revision', public.tavro_schedule_revision(p_school_id, p_schedule_version));
end
$$;
revoke all on function public.save_generated_schedule(uuid, int, json, json, boolean, bigint) from public, anon;
grant execute on function public.save_generated_schedule(uuid, int, json, json, boolean, bigint) to authenticated;

-- The same save without a revision (the call as it was before revisions were kept): over whatever is stored.
create or replace function public.save_generated_schedule(
  p_school_id uuid,
  p_schedule_version int,
  p_rows json,
  p_locked_ids json default null,
  p_allow_empty boolean default false)
returns json
language plpgsql
security invoker
set search_path = public
as $$
begin
  return public.save_generated_schedule(p_school_id, p_schedule_version, p_rows, p_locked_ids,
                                        coalesce(p_allow_empty, false), null::bigint);
end
$$;
revoke all on function public.save_generated_schedule(uuid, int, json, json, boolean) from public, anon;
grant execute on function public.save_generated_schedule(uuid, int, json, json, boolean) to authenticated;

-- What slot rows book in their cells, by the editors' rule, for every check that no teacher, class or room
-- is booked twice: a row books its lesson's teacher, its classes (lower case) and its room, and the partner
-- teacher only in the blocks the lesson names for it (partner_lesson_indices, from 0; null: every block).
-- A lesson's blocks are its rows among those given by day, then period (then key), its duration at a time,
-- so the rows given hold every row the version will hold of each lesson they name. The rows come as arrays
-- of one length (key, lesson, day, period, room: cheap to build from a query); one answer per row, with its
-- block; a row whose lesson is not the school's books no one. p_lesson stands for its lesson as it will be
-- stored (a change judged before it is written).
create or replace function public.tavro_slot_bookings(
  p_school_id uuid,
  p_keys text[],
  p_lessons uuid[],
  p_days int[],
  p_periods int[],
  p_rooms uuid[] default null,
  p_lesson public.lessons default null)
returns table (key text, lesson_id uuid, day_index int, period_index int, room_id uuid, block int,
               teachers uuid[], classes text[])
language sql
stable
security invoker
set search_path = public
as $$
  select n.key, n.lesson_id, n.day_index, n.period_index, n.room_id, n.block,
         case when not n.known then '{}'::uuid[]
              else array_remove(array[n.teacher_id,
                                      case when n.partner_lesson_indices is null
                                             or n.block = any (n.partner_lesson_indices)
                                           then n.partner_teacher_id end], null) end,
         case when not n.known then '{}'::text[]
              else array(select lower(c) from unnest(coalesce(n.class_ids, '{}'::text[])) as c) end
  from (select w.*,
               ((row_number() over (partition by w.lesson_id order by w.day_index, w.period_index, w.key) - 1)
                / greatest(coalesce(w.duration, 1), 1))::int as block
        from (select r.key, r.lesson_id, r.day_index, r.period_index, r.room_id,
                     o.is_it or l.id is not null as known,
                     case when o.is_it then (p_lesson).teacher_id else l.teacher_id end as teacher_id,
                     case when o.is_it then (p_lesson).partner_teacher_id else l.partner_teacher_id end
                       as partner_teacher_id,
                     case when o.is_it then (p_lesson).partner_lesson_indices else l.partner_lesson_indices end
                       as partner_lesson_indices,
                     case when o.is_it then (p_lesson).class_ids else l.class_ids end as class_ids,
                     case when o.is_it then (p_lesson).duration else l.duration end as duration
              from unnest(coalesce(p_keys, '{}'::text[]), p_lessons, p_days, p_periods, p_rooms)
                     as r(key, lesson_id, day_index, period_index, room_id)
              cross join lateral (select coalesce(r.lesson_id = (p_lesson).id, false) as is_it) as o
              left join public.lessons l on l.id = r.lesson_id and l.school_id = p_school_id
              where r.key is not null) as w) as n
$$;

-- What a change of a placed lesson does to its timetable: the slots that come off so that the timetable stays
-- true to the lesson as it will be stored. The lesson's slots form blocks (its periods of one day in unbroken
-- runs, cut every p_duration periods). A block where a class that the lesson newly names (in p_new_class_ids,
-- not in p_old_class_ids) already has another lesson, or where a teacher that the lesson newly books there
-- already teaches another lesson, comes off whole ('clash', naming that class or teacher and the other
-- lesson's subject at the clashing period). Who a lesson books in a slot is what tavro_slot_bookings says (a
-- partner only in the blocks its lesson names for it), for the lesson as stored and, with p_lesson, as it
-- will be stored: the teachers booked only by the latter are its new ones; without p_lesson none are. Of the
-- blocks left, those past p_weekly periods come off ('surplus'): locked blocks are kept first, then the
-- earlier ones by day and period. Each row names its day by the version's work days, and the lesson's subject
-- and classes (p_new_class_ids), and whether the slot is locked, for the question the screens ask before the
-- save.
drop function if exists public.tavro_lesson_slot_removals(uuid, uuid, int, int, text[], text[]);
create or replace function public.tavro_lesson_slot_removals(
  p_school_id uuid,
  p_lesson_id uuid,
  p_weekly int,
  p_duration int,
  p_new_class_ids text[],
  p_old_class_ids text[],
  p_lesson public.lessons default null)
returns table (slot_id uuid, lesson_id uuid, schedule_version int, day_index int, period_index int,
               day_name text, reason text, class_name text, other_subject_name text,
               subject_name text, class_names text, is_locked boolean, teacher_name text)
language plpgsql
stable
security invoker
set search_path = public
as $$
#variable_conflict use_column
declare
  keys text[];
  lessons uuid[];
  days int[];
  periods int[];
  newly jsonb := '[]'::jsonb;
  their_keys text[];
  their_lessons uuid[];
  their_days int[];
  their_periods int[];
begin
  if p_lesson.id is not null then
    select array_agg(s.id::text), array_agg(s.lesson_id), array_agg(s.day_index), array_agg(s.period_index)
      into keys, lessons, days, periods
    from public.schedule_slots s
    where s.school_id = p_school_id and s.lesson_id = p_lesson_id;
    -- Per slot, the teachers the lesson will book there and does not book now.
    select coalesce(jsonb_agg(jsonb_build_object('key', w.key, 'teachers', to_jsonb(w.added))), '[]'::jsonb)
      into newly
    from (select n.key, array(select t from unnest(n.teachers) as t
                              except select t from unnest(coalesce(o.teachers, '{}'::uuid[])) as t) as added
          from public.tavro_slot_bookings(p_school_id, keys, lessons, days, periods, null, p_lesson) n
          left join public.tavro_slot_bookings(p_school_id, keys, lessons, days, periods) o on o.key = n.key) as w
    where cardinality(w.added) > 0;
    -- Every slot of the other lessons of those teachers, to count their blocks.
    if jsonb_array_length(newly) > 0 then
      select array_agg(s.id::text), array_agg(s.lesson_id), array_agg(s.day_index), array_agg(s.period_index)
        into their_keys, their_lessons, their_days, their_periods
      from public.schedule_slots s
      join public.lessons l on l.id = s.lesson_id
      where s.school_id = p_school_id and l.school_id = p_school_id and l.id <> p_lesson_id
        and (l.teacher_id in (select x::uuid from jsonb_array_elements(newly) as e(v),
                                     jsonb_array_elements_text(e.v -> 'teachers') as x)
             or l.partner_teacher_id in (select x::uuid from jsonb_array_elements(newly) as e(v),
                                                jsonb_array_elements_text(e.v -> 'teachers') as x));
    end if;
  end if;

  return query
  with slots as (
    select s.id, s.schedule_version, s.day_index, s.period_index, s.is_locked,
           s.period_index - row_number() over (partition by s.schedule_version, s.day_index
                                               order by s.period_index, s.id) as run
    from public.schedule_slots s
    where s.school_id = p_school_id and s.lesson_id = p_lesson_id),
  parts as (
    select sl.*, (row_number() over (partition by sl.schedule_version, sl.day_index, sl.run
                                     order by sl.period_index, sl.id) - 1)
                 / greatest(coalesce(p_duration, 1), 1) as part
    from slots sl),
  keyed as (
    select pa.*, dense_rank() over (order by pa.schedule_version, pa.day_index, pa.run, pa.part) as block
    from parts pa),
  added(class_id) as (
    select c from unnest(coalesce(p_new_class_ids, '{}'::text[])) as c
    except
    select c from unnest(coalesce(p_old_class_ids, '{}'::text[])) as c),
  class_clashes as (
    select distinct on (k.id) k.id, a.class_id, o.lesson_id as other_lesson_id
    from keyed k
    join public.schedule_slots o
      on o.school_id = p_school_id and o.schedule_version = k.schedule_version
     and o.day_index = k.day_index and o.period_index = k.period_index and o.lesson_id <> p_lesson_id
    join public.lessons ol on ol.id = o.lesson_id
    join added a on a.class_id = any (ol.class_ids)
    order by k.id, a.class_id, o.lesson_id),
  -- The teachers newly booked in a slot that another lesson's slot books in its cell.
  their as materialized (
    select b.key, b.lesson_id, b.day_index, b.period_index, b.teachers
    from public.tavro_slot_bookings(p_school_id, their_keys, their_lessons, their_days, their_periods) b),
  teacher_clashes as (
    select distinct on (k.id) k.id, t.teacher_id, th.lesson_id as other_lesson_id
    from keyed k
    join (select (e.v ->> 'key')::uuid as slot, x::uuid as teacher_id
          from jsonb_array_elements(newly) as e(v), jsonb_array_elements_text(e.v -> 'teachers') as x) as t
      on t.slot = k.id
    join public.schedule_slots o
      on o.school_id = p_school_id and o.schedule_version = k.schedule_version
     and o.day_index = k.day_index and o.period_index = k.period_index and o.lesson_id <> p_lesson_id
    join their th on th.key = o.id::text and t.teacher_id = any (th.teachers)
    order by k.id, t.teacher_id, th.lesson_id),
  clashes as (
    select c.id, c.class_id, null::uuid as teacher_id, c.other_lesson_id from class_clashes c
    union all
    select t.id, null, t.teacher_id, t.other_lesson_id from teacher_clashes t
    where t.id not in (select c.id from class_clashes c)),
  clash_blocks as (
    select distinct k.block from keyed k join clashes c on c.id = k.id),
  kept_blocks as (
    select k.block, bool_or(k.is_locked) as locked, min(k.schedule_version) as v, min(k.day_index) as d,
           min(k.period_index) as p, count(*) as size
    from keyed k
    where k.block not in (select cb.block from clash_blocks cb)
    group by k.block),
  surplus_blocks as (
    select t.block
    from (select kb.block,
                 sum(kb.size) over (order by kb.locked desc, kb.v, kb.d, kb.p rows unbounded preceding) as upto
          from kept_blocks kb) as t
    where t.upto > greatest(coalesce(p_weekly, 0), 0)),
  lesson as (
    select (select sub.name from public.lessons l join public.subjects sub on sub.id = l.subject_id
            where l.id = p_lesson_id) as subject_name,
           (select string_agg(cl.name, '، ' order by array_position(p_new_class_ids, cl.id::text))
            from public.classes cl
            where cl.school_id = p_school_id and cl.id::text = any (p_new_class_ids)) as class_names)
  select k.id, p_lesson_id, k.schedule_version, k.day_index, k.period_index,
         (public.tavro_version_work_days(sc.schedule_versions_config, sc.work_days, sc.active_schedule_version,
                                         k.schedule_version))[k.day_index + 1],
         case when k.block in (select cb.block from clash_blocks cb) then 'clash' else 'surplus' end,
         (select cl.name from public.classes cl where cl.id::text = c.class_id),
         (select sub.name from public.lessons ol join public.subjects sub on sub.id = ol.subject_id
          where ol.id = c.other_lesson_id),
         lesson.subject_name, lesson.class_names, k.is_locked,
         (select t.name from public.teachers t where t.id = c.teacher_id and t.school_id = p_school_id)
  from keyed k
  join public.schools sc on sc.id = p_school_id
  cross join lesson
  left join clashes c on c.id = k.id
  where k.block in (select cb.block from clash_blocks cb) or k.block in (select sb.block from surplus_blocks sb)
  order by k.schedule_version, k.day_index, k.period_index;
end
$$;

-- A lesson's stored columns as the application writes them (nulls of the counted columns read as their
-- defaults), to tell what another machine changed since a screen loaded the lesson.
create or replace function public.tavro_lesson_fields(l public.lessons)
returns jsonb
language sql
immutable
set search_path = public
as $$
  select jsonb_build_object(
    'subject_id', coalesce(to_jsonb(l.subject_id::text), 'null'::jsonb),
    'teacher_id', coalesce(to_jsonb(l.teacher_id::text), 'null'::jsonb),
    'class_ids', to_jsonb(coalesce(l.class_ids, '{}'::text[])),
    'is_merged_classes', to_jsonb(coalesce(l.is_merged_classes, false)),
    'periods_count', to_jsonb(coalesce(l.periods_count, 1)),
    'duration', to_jsonb(coalesce(l.duration, 1)),
    'specific_room_id', coalesce(to_jsonb(l.specific_room_id::text), 'null'::jsonb),
    'partner_teacher_id', coalesce(to_jsonb(l.partner_teacher_id::text), 'null'::jsonb),
    'partner_lesson_indices', coalesce(to_jsonb(l.partner_lesson_indices), 'null'::jsonb))
$$;

-- Whether the slots a save would take off (p_removals, rows of tavro_lesson_slot_removals as JSON) are
-- exactly those the caller agreed to (p_agreed, an array of slot ids; null agrees to nothing, so that a
-- caller that asked nobody never takes a placed period off).
create or replace function public.tavro_removals_agreed(p_removals jsonb, p_agreed jsonb)
returns boolean
language sql
immutable
set search_path = public
as $$
  select ((p_agreed is null or jsonb_typeof(p_agreed) = 'null')
          and jsonb_array_length(coalesce(p_removals, '[]'::jsonb)) = 0)
      or (jsonb_typeof(p_agreed) = 'array'
          and array(select distinct x from jsonb_array_elements_text(p_agreed) as t(x) order by 1)
              = array(select distinct r ->> 'slot_id' from jsonb_array_elements(coalesce(p_removals, '[]'::jsonb)) as e(r)
                      order by 1))
$$;

-- Saving a lesson of the study plan: updates the kept lesson (an edit) and inserts the new ones in one
-- transaction, so a failure writes nothing and a second press cannot add the lessons twice. p_kept is null
-- or a lesson row with its id and the columns the screen changed: a column it leaves out stays as stored
-- (display order, schedule version and required room type always do), and null partner_lesson_indices is
-- written as null (every block).
-- p_loaded holds, for the changed columns, their values as the screen loaded them: when another machine
-- has changed one since (and not to the value this save writes), nothing is written and the answer is
-- {status: 'stale', conflicts: [{field, loaded, stored, wanted}]}; null checks nothing.
-- A change of a placed lesson keeps its timetable true: the kept lesson's surplus periods and the blocks
-- where a class it newly names already has a lesson, or a teacher it newly books there (its teacher, its
-- partner in the blocks named for it) already teaches, come off in the same transaction (tavro_lesson_slot_
-- removals), which moves the timetable's revision. p_agreed_removals lists the slot ids the user was told
-- of; when the save would take off others, nothing is written and the answer is {status: 'confirm',
-- removals: [...]}, for the screen to ask and send again; null agrees to nothing (a save that would take
-- periods off answers 'confirm').
-- p_new is an array of lesson rows; they go into the school's active schedule version (read here) with
-- display orders continuing the version's highest, in array order. Answers {status: 'saved', lessons: the
-- stored rows, kept first, removed: the slots taken off}.
drop function if exists public.save_plan_lessons(uuid, jsonb, jsonb);
create or replace function public.save_plan_lessons(
  p_school_id uuid,
  p_kept jsonb,
  p_new jsonb,
  p_loaded jsonb default null,
  p_agreed_removals jsonb default null)
returns json
language plpgsql
security invoker
set search_path = public
as $$
declare
  new_json jsonb := coalesce(p_new, '[]'::jsonb);
  active_version int;
  next_order int;
  r jsonb;
  stored json;
  result jsonb := '[]'::jsonb;
  kept_id uuid;
  old_row public.lessons;
  new_row public.lessons;
  old_fields jsonb;
  conflicts jsonb := '[]'::jsonb;
  field text;
  new_periods int;
  new_duration int;
  new_classes text[];
  removals jsonb := '[]'::jsonb;
begin
  perform public.tavro_lock_school(p_school_id);
  if jsonb_typeof(new_json) <> 'array' then
    raise exception 'p_new must be a JSON array' using errcode = '22023';
  end if;
  if p_kept is not null and jsonb_typeof(p_kept) = 'null' then
    p_kept := null;
  end if;
  if p_kept is not null and jsonb_typeof(p_kept) <> 'object' then
    raise exception 'p_kept must be a JSON object or null' using errcode = '22023';
  end if;
  if p_loaded is not null and jsonb_typeof(p_loaded) not in ('object', 'null') then
    raise exception 'p_loaded must be a JSON object or null' using errcode = '22023';
  end if;
  -- Every lesson written must name a subject of this school (the kept one when it changes its subject).
  if exists (
    select 1
    from (select p_kept as v where p_kept is not null and p_kept ? 'subject_id'
          union all
          select e.value from jsonb_array_elements(new_json) as e(value)) as w
    where nullif(btrim(w.v ->> 'subject_id'), '') is null
       or not exists (select 1 from public.subjects sub
                      where sub.id = (w.v ->> 'subject_id')::uuid and sub.school_id = p_school_id)) then
    raise exception 'a lesson names no subject of school %', p_school_id using errcode = '23503';
  end if;

  select s.active_schedule_version into active_version from public.schools s where s.id = p_school_id;
  active_version := coalesce(active_version, 1);

  if p_kept is not null then
    kept_id := nullif(btrim(p_kept ->> 'id'), '')::uuid;
    select l.* into old_row from public.lessons l where l.id = kept_id and l.school_id = p_school_id for update;
    if not found then
      raise exception 'lesson % is not a lesson of school %', kept_id, p_school_id using errcode = 'PT404';
    end if;
    old_fields := public.tavro_lesson_fields(old_row);
    if jsonb_typeof(p_loaded) = 'object' then
      for field in select k from jsonb_object_keys(p_loaded) as k order by 1 loop
        if old_fields ? field and (old_fields -> field) is distinct from (p_loaded -> field)
           and (not p_kept ? field or (old_fields -> field) is distinct from (p_kept -> field)) then
          conflicts := conflicts || jsonb_build_array(jsonb_build_object(
            'field', field, 'loaded', p_loaded -> field, 'stored', old_fields -> field,
            'wanted', coalesce(p_kept -> field, 'null'::jsonb)));
        end if;
      end loop;
      if jsonb_array_length(conflicts) > 0 then
        return json_build_object('status', 'stale', 'conflicts', conflicts);
      end if;
    end if;

    new_periods := case when p_kept ? 'periods_count' then coalesce((p_kept ->> 'periods_count')::int, 1)
                        else coalesce(old_row.periods_count, 1) end;
    new_duration := case when p_kept ? 'duration' then coalesce((p_kept ->> 'duration')::int, 1)
                         else coalesce(old_row.duration, 1) end;
    new_classes := case when p_kept ? 'class_ids'
                        then array(select jsonb_array_elements_text(coalesce(p_kept -> 'class_ids', '[]'::jsonb)))
                        else coalesce(old_row.class_ids, '{}'::text[]) end;
    -- The lesson as this save stores it, for who it books where.
    new_row := old_row;
    new_row.class_ids := new_classes;
    new_row.duration := new_duration;
    if p_kept ? 'teacher_id' then
      new_row.teacher_id := nullif(btrim(p_kept ->> 'teacher_id'), '')::uuid;
    end if;
    if p_kept ? 'partner_teacher_id' then
      new_row.partner_teacher_id := nullif(btrim(p_kept ->> 'partner_teacher_id'), '')::uuid;
    end if;
    if p_kept ? 'partner_lesson_indices' then
      new_row.partner_lesson_indices :=
        case when jsonb_typeof(p_kept -> 'partner_lesson_indices') = 'array'
             then array(select x::int from jsonb_array_elements_text(p_kept -> 'partner_lesson_indices') as t(x))
        end;
    end if;
    -- Only what this save changes is checked: a surplus when it changes the periods, clashes when it
    -- changes the classes, or the teachers it books where (a teacher, a partner or its blocks); periods
    -- placed beyond the plan before are left to the editors.
    select coalesce(jsonb_agg(to_jsonb(x)), '[]'::jsonb) into removals
    from public.tavro_lesson_slot_removals(
      p_school_id, kept_id,
      case when p_kept ? 'periods_count' or p_kept ? 'duration' then new_periods * new_duration else 2147483647 end,
      new_duration, new_classes, old_row.class_ids, new_row) as x;
    if not public.tavro_removals_agreed(removals, p_agreed_removals) then
      return json_build_object('status', 'confirm', 'removals', removals);
    end if;

    update public.lessons l
    set subject_id = case when p_kept ? 'subject_id' then (p_kept ->> 'subject_id')::uuid else l.subject_id end,
        teacher_id = case when p_kept ? 'teacher_id' then nullif(btrim(p_kept ->> 'teacher_id'), '')::uuid
                          else l.teacher_id end,
        class_ids = new_classes,
        is_merged_classes = case when p_kept ? 'is_merged_classes'
                                 then coalesce((p_kept ->> 'is_merged_classes')::boolean, false)
                                 else l.is_merged_classes end,
        periods_count = case when p_kept ? 'periods_count' then new_periods else l.periods_count end,
        duration = case when p_kept ? 'duration' then new_duration else l.duration end,
        specific_room_id = case when p_kept ? 'specific_room_id'
                                then nullif(btrim(p_kept ->> 'specific_room_id'), '')::uuid
                                else l.specific_room_id end,
        partner_teacher_id = case when p_kept ? 'partner_teacher_id'
                                  then nullif(btrim(p_kept ->> 'partner_teacher_id'), '')::uuid
                                  else l.partner_teacher_id end,
        partner_lesson_indices = case
          when not (p_kept ? 'partner_lesson_indices') then l.partner_lesson_indices
          when jsonb_typeof(p_kept -> 'partner_lesson_indices') = 'array'
            then array(select x::int from jsonb_array_elements_text(p_kept -> 'partner_lesson_indices') as t(x))
          else null end
    where l.id = kept_id and l.school_id = p_school_id
    returning to_json(l.*) into stored;
    result := result || jsonb_build_array(stored::jsonb);
    delete from public.schedule_slots s
    where s.school_id = p_school_id
      and s.id in (select (e.value ->> 'slot_id')::uuid from jsonb_array_elements(removals) as e(value));
  end if;

  select coalesce(max(l.display_order), -1) + 1 into next_order
  from public.lessons l
  where l.school_id = p_school_id and l.schedule_version = active_version;

  for r in select e.value from jsonb_array_elements(new_json) with ordinality as e(value, ord) order by e.ord loop
    insert into public.lessons
      (school_id, subject_id, teacher_id, class_ids, is_merged_classes, periods_count, duration,
       required_room_type, specific_room_id, display_order, partner_teacher_id, partner_lesson_indices,
       schedule_version)
    values
      (p_school_id,
       (r ->> 'subject_id')::uuid,
       nullif(btrim(r ->> 'teacher_id'), '')::uuid,
       array(select jsonb_array_elements_text(coalesce(r -> 'class_ids', '[]'::jsonb))),
       coalesce((r ->> 'is_merged_classes')::boolean, false),
       coalesce((r ->> 'periods_count')::int, 1),
       coalesce((r ->> 'duration')::int, 1),
       coalesce(nullif(r ->> 'required_room_type', ''), 'normal'),
       nullif(btrim(r ->> 'specific_room_id'), '')::uuid,
       next_order,
       nullif(btrim(r ->> 'partner_teacher_id'), '')::uuid,
       case when jsonb_typeof(r -> 'partner_lesson_indices') = 'array'
            then array(select x::int from jsonb_array_elements_text(r -> 'partner_lesson_indices') as t(x))
            else null end,
       active_version)
    returning to_json(lessons.*) into stored;
    result := result || jsonb_build_array(stored::jsonb);
    next_order := next_order + 1;
  end loop;

  return json_build_object('status', 'saved', 'lessons', result, 'removed', removals);
end
$$;

-- School settings: one update of a school's settings columns and the clean-up of the timetable it implies,
-- in one transaction. Slots follow their day by name: the timetable reads a slot's day_index as the place of
-- its day in the version's work days (known names, first occurrences, Sunday–Thursday when none), so for every
-- version whose work days this write changes, the slots of days no longer worked (and of places outside the old
-- days) are removed and those of kept days move to their day's new place. The old days come from the stored
-- row: the active version's from the top-level work_days, the others' from schedule_versions_config (else the
-- top-level columns). With p_clean_active_version (the settings save) the new active version is cleaned even
-- when its days did not change, and its slots at period_index >= periods_count are removed too.
-- Only the settings keys of p_settings are taken; any other key is ignored.
create or replace function public.tavro_version_work_days(p_config json, p_top text[], p_active int, p_version int)
returns text[]
language sql
immutable
set search_path = public
as $$
  with week(days) as (
    select array['الأحد', 'الاثنين', 'الثلاثاء', 'الأربعاء', 'الخميس', 'الجمعة', 'السبت']::text[]),
  source(days) as (
    select case
      when p_version = p_active then coalesce(p_top, '{}'::text[])
      when json_typeof(p_config) = 'object' and json_typeof(p_config -> p_version::text) = 'object' then
        case when json_typeof(p_config -> p_version::text -> 'work_days') = 'array'
             then array(select json_array_elements_text(p_config -> p_version::text -> 'work_days'))
             else '{}'::text[] end
      else coalesce(p_top, '{}'::text[])
    end),
  known as (
    select u.d, min(u.ord) as first
    from source, week, unnest(source.days) with ordinality as u(d, ord)
    where u.d = any (week.days)
    group by u.d)
  select case when count(*) = 0 then (select days[1:5] from week)
              else array_agg(known.d order by known.first) end
  from known
$$;

-- The periods of a day of one version, by the same rule: the active version's from the top-level column,
-- another's from its entry of schedule_versions_config when that holds an integer, else the top-level one.
create or replace function public.tavro_version_periods(p_config json, p_top int, p_active int, p_version int)
returns int
language sql
immutable
set search_path = public
as $$
  select case
    when p_version <> p_active and json_typeof(p_config) = 'object'
         and json_typeof(p_config -> p_version::text) = 'object'
         and json_typeof(p_config -> p_version::text -> 'periods_count') = 'number'
         and (p_config -> p_version::text ->> 'periods_count') ~ '^[0-9]+$'
      then least((p_config -> p_version::text ->> 'periods_count')::numeric, 2147483647)::int
    else p_top
  end
$$;

-- The days and periods of one version's week of a school.
create or replace function public.tavro_version_week(p_school_id uuid, p_version int, out days int, out periods int)
language sql
stable
set search_path = ''
as $$
  select cardinality(public.tavro_version_work_days(sc.schedule_versions_config, sc.work_days,
                                                    sc.active_schedule_version, p_version)),
         coalesce(public.tavro_version_periods(sc.schedule_versions_config, sc.periods_count,
                                               sc.active_schedule_version, p_version), 10)
  from public.schools sc
  where sc.id = p_school_id
$$;

-- Against what the writer loaded: p_expected holds columns of the row as the settings screen read them (or
-- last wrote them); when one is no longer stored so, because another machine wrote the settings since,
-- nothing is written and the call is refused with PT412, its detail naming those columns. Null: no check
-- (a write over what is stored, chosen knowingly). With p_keep_timetable (a version switch, which writes
-- nothing of the timetable) no slot is removed or moved: work days that would take a slot off or move
-- it are refused with PT422, the detail saying how many. With p_dry_run nothing is written; the answer
-- says what the write would do (the periods it would remove).
drop function if exists public.save_school_settings(uuid, json, boolean);
create or replace function public.save_school_settings(
  p_school_id uuid,
  p_settings json,
  p_clean_active_version boolean default false,
  p_expected json default null,
  p_keep_timetable boolean default false,
  p_dry_run boolean default false)
returns json
language plpgsql
security invoker
set search_path = public
as $$
declare
  answer json;
begin
  if not coalesce(p_dry_run, false) then
    return public.tavro_save_school_settings(p_school_id, p_settings, p_clean_active_version, p_expected,
                                             p_keep_timetable);
  end if;
  begin
    answer := public.tavro_save_school_settings(p_school_id, p_settings, p_clean_active_version, p_expected,
                                                p_keep_timetable);
    -- Undoes the write, keeping its answer.
    raise exception 'dry run' using errcode = 'TV000';
  exception when sqlstate 'TV000' then
    return answer;
  end;
end
$$;

create or replace function public.tavro_save_school_settings(
  p_school_id uuid,
  p_settings json,
  p_clean_active_version boolean,
  p_expected json,
  p_keep_timetable boolean)
returns json
language plpgsql
security invoker
set search_path = public
as $$
declare
  s json := p_settings;
  k jsonb;
  old_row public.schools%rowtype;
  new_row public.schools%rowtype;
  v int;
  old_days text[];
  new_days text[];
  gone_positions int[];
  removed_count int;
  moved_count int;
  periods_removed int := 0;
  day_results json[] := '{}';
  key text;
  changed text[];
begin
  if not exists (select 1 from public.schools sc where sc.id = p_school_id and sc.owner_id = auth.uid()) then
    raise exception 'not the owner of school %', p_school_id using errcode = '42501';
  end if;
  if s is null or json_typeof(s) <> 'object' then
    raise exception 'p_settings must be a JSON object' using errcode = '22023';
  end if;
  k := s::jsonb;

  foreach key in array array['name', 'district_name', 'educational_stage', 'principal_name', 'vice_principal_name',
                             'logo_url', 'state_logo_url'] loop
    if k ? key and json_typeof(s -> key) not in ('string', 'null') then
      raise exception '% must be text', key using errcode = '22023';
    end if;
  end loop;
  if k ? 'name' and json_typeof(s -> 'name') <> 'string' then
    raise exception 'name must be text' using errcode = '22023';
  end if;
  foreach key in array array['periods_count', 'breaks_count', 'active_schedule_version'] loop
    if k ? key and (json_typeof(s -> key) <> 'number' or (s ->> key) !~ '^-?[0-9]+$') then
      raise exception '% must be an integer', key using errcode = '22023';
    end if;
  end loop;
  foreach key in array array['periods_timings', 'breaks_timings'] loop
    if k ? key and json_typeof(s -> key) <> 'object' then
      raise exception '% must be an object', key using errcode = '22023';
    end if;
  end loop;
  if k ? 'work_days' then
    if json_typeof(s -> 'work_days') <> 'array'
       or exists (select 1 from json_array_elements(s -> 'work_days') e where json_typeof(e) <> 'string') then
      raise exception 'work_days must be a list of day names' using errcode = '22023';
    end if;
    -- An empty list reads back as Sunday–Thursday: it would empty the timetable for a week it does not mean.
    if json_array_length(s -> 'work_days') = 0 then
      raise exception 'work_days must name at least one day' using errcode = '22023';
    end if;
    -- A name that is no day of the week is read back as no day at all (Sunday–Thursday when none is left).
    if not public.tavro_day_names_valid(array(select json_array_elements_text(s -> 'work_days'))) then
      raise exception 'work_days names a day that is not one of the week''s: %',
        (select string_agg(d.name, ', ') from json_array_elements_text(s -> 'work_days') as d(name)
         where not public.tavro_day_names_valid(array[d.name]))
        using errcode = '22023';
    end if;
  end if;
  if k ? 'breaks_after_periods' and (json_typeof(s -> 'breaks_after_periods') <> 'array'
       or exists (select 1 from json_array_elements(s -> 'breaks_after_periods') e
                  where json_typeof(e) <> 'number' or e::text !~ '^-?[0-9]+$')) then
    raise exception 'breaks_after_periods must be a list of integers' using errcode = '22023';
  end if;
  if k ? 'schedule_versions_config' and json_typeof(s -> 'schedule_versions_config') not in ('object', 'null') then
    raise exception 'schedule_versions_config must be an object' using errcode = '22023';
  end if;
  -- Out of range, the clean-up below would empty the version: no period would be left, or another week.
  if k ? 'periods_count' and (s ->> 'periods_count')::numeric not between 1 and 10 then
    raise exception 'periods_count must be between 1 and 10' using errcode = '22023';
  end if;
  if k ? 'breaks_count' and (s ->> 'breaks_count')::numeric not between 0 and 6 then
    raise exception 'breaks_count must be between 0 and 6' using errcode = '22023';
  end if;
  -- Each version's work days are read by the same rule as the top-level ones.
  if k ? 'schedule_versions_config' and not public.tavro_versions_config_days_valid(s -> 'schedule_versions_config') then
    raise exception 'schedule_versions_config names a work day that is not one of the week''s: %',
      (select string_agg(format('version %s: %s', v.key, v.value -> 'work_days'), '; ' order by v.key)
       from json_each(s -> 'schedule_versions_config') as v(key, value)
       where not public.tavro_versions_config_days_valid(json_build_object(v.key, v.value)))
      using errcode = '22023';
  end if;
  if k ? 'schedule_versions_config' and not public.tavro_versions_config_valid(s -> 'schedule_versions_config') then
    raise exception 'every version of schedule_versions_config needs a work day, 1 to 10 periods and 0 to 6 breaks'
      using errcode = '22023';
  end if;
  if k ? 'show_teacher_schedule_in_app' and json_typeof(s -> 'show_teacher_schedule_in_app') <> 'boolean' then
    raise exception 'show_teacher_schedule_in_app must be true or false' using errcode = '22023';
  end if;

  perform public.tavro_lock_school(p_school_id);
  select * into old_row from public.schools sc where sc.id = p_school_id for no key update;
  if p_expected is not null then
    if json_typeof(p_expected) <> 'object' then
      raise exception 'p_expected must be a JSON object' using errcode = '22023';
    end if;
    changed := public.tavro_changed_columns(to_jsonb(old_row), p_expected::jsonb, k);
    if cardinality(changed) > 0 then
      raise exception 'the school''s settings were changed by another write since they were loaded'
        using errcode = 'PT412', detail = array_to_string(changed, ',');
    end if;
  end if;

  -- This update moves and removes the slots with the week it changes (schools_week_kept).
  perform set_config('tavro.settings_save', p_school_id::text, true);
  update public.schools sc set
    name = case when k ? 'name' then s ->> 'name' else sc.name end,
    district_name = case when k ? 'district_name' then s ->> 'district_name' else sc.district_name end,
    educational_stage = case when k ? 'educational_stage' then s ->> 'educational_stage' else sc.educational_stage end,
    principal_name = case when k ? 'principal_name' then s ->> 'principal_name' else sc.principal_name end,
    vice_principal_name = case when k ? 'vice_principal_name' then s ->> 'vice_principal_name'
                               else sc.vice_principal_name end,
    work_days = case when k ? 'work_days' then array(select json_array_elements_text(s -> 'work_days'))
                     else sc.work_days end,
    periods_count = case when k ? 'periods_count' then (s ->> 'periods_count')::int else sc.periods_count end,
    periods_timings = case when k ? 'periods_timings' then s -> 'periods_timings' else sc.periods_timings end,
    breaks_count = case when k ? 'breaks_count' then (s ->> 'breaks_count')::int else sc.breaks_count end,
    breaks_timings = case when k ? 'breaks_timings' then s -> 'breaks_timings' else sc.breaks_timings end,
    breaks_after_periods = case when k ? 'breaks_after_periods'
                                then array(select e::text::int from json_array_elements(s -> 'breaks_after_periods') e)
                                else sc.breaks_after_periods end,
    active_schedule_version = case when k ? 'active_schedule_version' then (s ->> 'active_schedule_version')::int
                                   else sc.active_schedule_version end,
    schedule_versions_config = case when k ? 'schedule_versions_config'
                                    then case when json_typeof(s -> 'schedule_versions_config') = 'null' then null
                                              else s -> 'schedule_versions_config' end
                                    else sc.schedule_versions_config end,
    logo_url = case when k ? 'logo_url' then s ->> 'logo_url' else sc.logo_url end,
    state_logo_url = case when k ? 'state_logo_url' then s ->> 'state_logo_url' else sc.state_logo_url end,
    show_teacher_schedule_in_app = case when k ? 'show_teacher_schedule_in_app'
                                        then (s ->> 'show_teacher_schedule_in_app')::boolean
                                        else sc.show_teacher_schedule_in_app end
  where sc.id = p_school_id
  returning * into new_row;

  for v in 1 .. 3 loop
    old_days := public.tavro_version_work_days(old_row.schedule_versions_config, old_row.work_days,
                                               old_row.active_schedule_version, v);
    new_days := public.tavro_version_work_days(new_row.schedule_versions_config, new_row.work_days,
                                               new_row.active_schedule_version, v);
    if old_days is distinct from new_days
       or (coalesce(p_clean_active_version, false) and v = new_row.active_schedule_version) then
      select coalesce(array_agg(u.ord - 1 order by u.ord), '{}') into gone_positions
      from unnest(old_days) with ordinality as u(d, ord)
      where not (u.d = any (new_days));
      if coalesce(p_keep_timetable, false) then
        select count(*) into removed_count
        from public.schedule_slots sl
        where sl.school_id = p_school_id and sl.schedule_version = v
          and (sl.day_index < 0 or sl.day_index >= cardinality(old_days)
               or array_position(new_days, old_days[sl.day_index + 1]) - 1 is distinct from sl.day_index);
        if removed_count > 0 then
          raise exception 'the work days of schedule version % would take % of its periods off their days', v, removed_count
            using errcode = 'PT422', detail = format('%s,%s', v, removed_count);
        end if;
      end if;

      delete from public.schedule_slots sl
      where sl.school_id = p_school_id and sl.schedule_version = v
        and (sl.day_index < 0 or sl.day_index >= cardinality(old_days)
             or not (old_days[sl.day_index + 1] = any (new_days)));
      get diagnostics removed_count = row_count;

      update public.schedule_slots sl
      set day_index = array_position(new_days, old_days[sl.day_index + 1]) - 1
      where sl.school_id = p_school_id and sl.schedule_version = v
        and array_position(new_days, old_days[sl.day_index + 1]) - 1 <> sl.day_index;
      get diagnostics moved_count = row_count;
      if removed_count + moved_count > 0 then
        perform public.tavro_bump_schedule_revision(p_school_id, v);
      end if;

      day_results := day_results || json_build_object(
        'schedule_version', v,
        'removed_positions', to_json(gone_positions),
        'removed', removed_count,
        'moved', moved_count);
    end if;
  end loop;

  if coalesce(p_clean_active_version, false) then
    delete from public.schedule_slots sl
    where sl.school_id = p_school_id and sl.schedule_version = new_row.active_schedule_version
      and sl.period_index >= new_row.periods_count;
    get diagnostics periods_removed = row_count;
    if periods_removed > 0 then
      perform public.tavro_bump_schedule_revision(p_school_id, new_row.active_schedule_version);
    end if;
  end if;

  perform set_config('tavro.settings_save', '', true);
  return json_build_object(
    'active_schedule_version', new_row.active_schedule_version,
    'periods_count', new_row.periods_count,
    'periods_removed', periods_removed,
    'days', array_to_json(day_results));
end
$$;

-- Deletion of single lesson periods (a kick-out, a lock, the editor's clean-up of lessons on unavailable
-- slots): removes the version's rows of each (lesson_id, day_index, period_index) of p_cells in one
-- transaction, so that a block never stays half stored. An open editor's writes made at once name the
-- revision it holds (p_expected_revision, as for its saves: PT409 when another write came since, nothing
-- deleted) and take back the revision after them. Answers {rows_deleted, revision}.
create or replace function public.delete_schedule_cells(
  p_school_id uuid,
  p_schedule_version int,
  p_cells json,
  p_expected_revision bigint)
returns json
language plpgsql
security invoker
set search_path = public
as $$
declare
  cells_json json := coalesce(p_cells, '[]'::json);
  deleted integer;
begin
  perform public.tavro_lock_school(p_school_id);
  perform public.tavro_require_version(p_schedule_version);
  perform public.tavro_require_schedule_revision(p_school_id, p_schedule_version, p_expected_revision);
  perform public.tavro_require_json_array(cells_json, 'p_cells');

  delete from public.schedule_slots s
  using (select distinct c.lesson_id, c.day_index, c.period_index
         from json_to_recordset(cells_json) as c(lesson_id uuid, day_index int, period_index int)) c
  where s.school_id = p_school_id
    and s.schedule_version = p_schedule_version
    and s.lesson_id = c.lesson_id
    and s.day_index = c.day_index
    and s.period_index = c.period_index;
  get diagnostics deleted = row_count;
  return json_build_object('rows_deleted', deleted,
                           'revision', public.tavro_schedule_revision(p_school_id, p_schedule_version));
end
$$;

-- The same without a revision: over whatever is stored. Answers the number of rows deleted.
create or replace function public.delete_schedule_cells(
  p_school_id uuid,
  p_schedule_version int,
  p_cells json)
returns integer
language plpgsql
security invoker
set search_path = public
as $$
begin
  return (public.delete_schedule_cells(p_school_id, p_schedule_version, p_cells, null::bigint)
          ->> 'rows_deleted')::integer;
end
$$;

-- A lock set or cleared from an open editor: is_locked on the version's rows of one (lesson, day, period)
-- cell, against the revision the editor holds (p_expected_revision as in delete_schedule_cells). Answers
-- {rows, revision}: the rows written (none when the cell holds no row) and the revision after them.
create or replace function public.set_schedule_cell_lock(
  p_school_id uuid,
  p_schedule_version int,
  p_lesson_id uuid,
  p_day_index int,
  p_period_index int,
  p_locked boolean,
  p_expected_revision bigint)
returns json
language plpgsql
security invoker
set search_path = public
as $$
declare
  written json;
begin
  perform public.tavro_lock_school(p_school_id);
  perform public.tavro_require_version(p_schedule_version);
  perform public.tavro_require_schedule_revision(p_school_id, p_schedule_version, p_expected_revision);
  with changed as (
    update public.schedule_slots s set is_locked = coalesce(p_locked, false)
    where s.school_id = p_school_id and s.schedule_version = p_schedule_version and s.lesson_id = p_lesson_id
      and s.day_index = p_day_index and s.period_index = p_period_index
    returning s.*)
  select coalesce(json_agg(row_to_json(c)), '[]'::json) into written from changed c;
  return json_build_object('rows', written,
                           'revision', public.tavro_schedule_revision(p_school_id, p_schedule_version));
end
$$;

-- Rows added to a version's timetable in one transaction, which moves its revision: the rows an open
-- editor's own delete took out and its undo puts back, as they were stored (their ids kept, so that cover
-- and swap records find them again), against the revision the editor holds (p_expected_revision as in
-- delete_schedule_cells), and the aSc import's cards (under ids the import made, so that the same cards sent
-- again are refused on the key; no expected revision). p_rows is a JSON array of {id, lesson_id, day_index,
-- period_index, assigned_room_id, is_locked, block}; school and version come from the arguments.
-- Rows are added beside what is stored, so they are judged against it and left out:
-- - a row whose teacher or partner teacher, or one of whose classes, a stored row holds in that day and
--   period (reason teacher or class), or whose room is there at its limit with a stored row in it (room),
--   each row booking what tavro_slot_bookings says (a partner only in the blocks its lesson names for it,
--   the blocks counted over the lesson's stored rows and those sent); the stored rows named in p_own_ids
--   (a JSON array of slot ids: an export's own cards, whose overlaps are the export's) do not count
--   against it, nor do the rows sent together, which come from one place. An id there counts only for a
--   row the import could have stored for a card of the export in a cell this call sends to: a stored row
--   in such a cell whose id is made by the import's rule (a name-based UUID: version 8 from the school's
--   secret, 5 from before it; a row placed otherwise has a random one); any other row named there counts
--   as any stored row;
-- - a lesson's rows past its weekly periods counting its stored ones, locked rows kept first, then row
--   order;
-- - the rows of a block (one `block` text, when given) with a row of it left out, for that row's reason.
-- A row whose id is stored already is judged by nothing: its key refuses the call, as it did before.
-- Answers {rows_inserted, revision}, and when rows were left out, as replace_schedule_slots answers them:
-- rows_over_count and over_count_rows [{id, lesson_id, day_index, period_index}], rows_in_taken_cells and
-- taken_cell_rows [{id, lesson_id, day_index, period_index, reason, held_by (the stored row's lesson)}],
-- each in row order.
create or replace function public.insert_schedule_rows(
  p_school_id uuid,
  p_schedule_version int,
  p_rows json,
  p_expected_revision bigint,
  p_own_ids json)
returns json
language plpgsql
security invoker
set search_path = public
as $$
declare
  rows_json json := coalesce(p_rows, '[]'::json);
  own uuid[] := '{}'::uuid[];
  cells int[];
  keys text[];
  lessons uuid[];
  days int[];
  periods int[];
  taken_rows jsonb;
  taken_ords bigint[];
  over_rows jsonb;
  over_ords bigint[];
  inserted integer;
  answer jsonb;
begin
  perform public.tavro_lock_school(p_school_id);
  perform public.tavro_require_version(p_schedule_version);
  perform public.tavro_require_schedule_revision(p_school_id, p_schedule_version, p_expected_revision);
  perform public.tavro_require_json_array(rows_json, 'p_rows');
  if p_own_ids is not null then
    perform public.tavro_require_json_array(p_own_ids, 'p_own_ids');
  end if;

  -- The cells the rows name, as day * 1000 + period.
  cells := array(select distinct r.day_index * 1000 + r.period_index
                 from json_to_recordset(rows_json) as r(day_index int, period_index int)
                 where r.day_index is not null and r.period_index is not null);
  if p_own_ids is not null then
    -- Only the import's rows in those cells can be an export's own (see above): an id is of the import's
    -- making when its version digit is 8 or 5.
    own := array(select s.id
                 from public.schedule_slots s
                 where s.id = any (array(select e::uuid from json_array_elements_text(p_own_ids) as e))
                   and s.school_id = p_school_id and s.schedule_version = p_schedule_version
                   and s.day_index * 1000 + s.period_index = any (cells)
                   and substr(s.id::text, 15, 1) in ('8', '5'));
  end if;

  -- The rows to judge (of the school's lessons, not stored already), and every row the version will then
  -- hold of their lessons and of the lessons stored in their cells: what each books.
  with sent as (
    select r.ord, r.lesson_id, r.day_index, r.period_index, r.assigned_room_id
    from rows from (json_to_recordset(rows_json)
                      as (id uuid, lesson_id uuid, day_index int, period_index int, assigned_room_id uuid))
         with ordinality as r(id, lesson_id, day_index, period_index, assigned_room_id, ord)
    join public.lessons l on l.id = r.lesson_id and l.school_id = p_school_id
    where not exists (select 1 from public.schedule_slots e where e.id = r.id)),
  lessons_named as (
    select a.lesson_id from sent a
    union
    select c.lesson_id from public.schedule_slots c
    where c.school_id = p_school_id and c.schedule_version = p_schedule_version
      and c.day_index * 1000 + c.period_index = any (cells) and c.lesson_id is not null),
  all_rows as (
    select 'r' || a.ord as key, a.lesson_id, a.day_index, a.period_index from sent a
    union all
    select s.id::text, s.lesson_id, s.day_index, s.period_index
    from public.schedule_slots s
    where s.school_id = p_school_id and s.schedule_version = p_schedule_version
      and s.lesson_id in (select n.lesson_id from lessons_named n))
  select array_agg(a.key), array_agg(a.lesson_id), array_agg(a.day_index), array_agg(a.period_index)
    into keys, lessons, days, periods
  from all_rows a;

  -- The rows with their lessons' teachers and classes, read from p_rows by each statement below. A row
  -- whose lesson the school does not hold, or whose id is stored already (the same rows sent again), is
  -- judged by nothing here: its key refuses the insert.
  with booked as materialized (
    select b.key, b.teachers, b.classes from public.tavro_slot_bookings(p_school_id, keys, lessons, days, periods) b),
  added as (
    select r.ord, r.id, r.lesson_id, r.day_index, r.period_index, r.assigned_room_id as room_id,
           coalesce(r.is_locked, false) as is_locked, r.block,
           coalesce(b.teachers, '{}'::uuid[]) as teachers, coalesce(b.classes, '{}'::text[]) as classes,
           case when e.id is null then l.weekly_lessons end as weekly
    from rows from (json_to_recordset(rows_json)
                      as (id uuid, lesson_id uuid, day_index int, period_index int, assigned_room_id uuid,
                          is_locked boolean, block text))
         with ordinality as r(id, lesson_id, day_index, period_index, assigned_room_id, is_locked, block, ord)
    left join public.lessons l on l.id = r.lesson_id and l.school_id = p_school_id
    left join public.schedule_slots e on e.id = r.id
    left join booked b on b.key = 'r' || r.ord),
  -- The stored rows of the cells the rows name that are not the caller's own (an uncorrelated IN, hashed
  -- once: an import names thousands of its own rows): none, mostly, so the rest costs nothing. Looked up
  -- by arrays of keys, whatever the planner's figures for a timetable just filled.
  others as materialized (
    select s.id, s.lesson_id, s.day_index, s.period_index, s.assigned_room_id,
           coalesce(b.teachers, '{}'::uuid[]) as teachers, coalesce(b.classes, '{}'::text[]) as classes
    from public.schedule_slots s
    left join booked b on b.key = s.id::text
    where s.school_id = p_school_id and s.schedule_version = p_schedule_version
      and s.day_index * 1000 + s.period_index = any (cells)
      and not coalesce(s.id in (select o from unnest(own) as o), false)),
  person as (
    select distinct on (a.ord) a.ord, a.id, a.lesson_id, a.day_index, a.period_index,
           case when a.teachers && c.teachers then 'teacher' else 'class' end as reason, c.lesson_id as held_by
    from added a
    join others c on c.day_index = a.day_index and c.period_index = a.period_index
    where a.weekly is not null and (a.teachers && c.teachers or a.classes && c.classes)
    order by a.ord, (a.teachers && c.teachers) desc, c.id),
  -- A room at its limit with another's row in it: the rows in it, stored and kept before this one, are
  -- counted against its limit.
  roomed as (
    select a.ord, a.id, a.lesson_id, a.day_index, a.period_index, a.room_id,
           row_number() over (partition by a.day_index, a.period_index, a.room_id order by a.ord) as place
    from added a
    where a.room_id is not null and a.weekly is not null and a.ord not in (select p.ord from person p)),
  room_load as (
    select s.day_index, s.period_index, s.assigned_room_id as room_id, count(*) as n,
           (select o.lesson_id from others o
            where o.day_index = s.day_index and o.period_index = s.period_index
              and o.assigned_room_id = s.assigned_room_id
            order by o.id limit 1) as held_by
    from public.schedule_slots s
    where s.school_id = p_school_id and s.schedule_version = p_schedule_version
      and (s.day_index, s.period_index, s.assigned_room_id) in
          (select o.day_index, o.period_index, o.assigned_room_id from others o where o.assigned_room_id is not null)
    group by s.day_index, s.period_index, s.assigned_room_id),
  room as (
    select r.ord, r.id, r.lesson_id, r.day_index, r.period_index, 'room' as reason, l.held_by
    from roomed r
    join room_load l on l.day_index = r.day_index and l.period_index = r.period_index and l.room_id = r.room_id
    join public.classrooms k on k.id = r.room_id and k.school_id = p_school_id
    where l.n + r.place > coalesce(k.max_concurrent_lessons, 999)),
  direct as materialized (
    select p.ord, p.reason, p.held_by from person p
    union all
    select r.ord, r.reason, r.held_by from room r),
  -- A row left out takes the rows of its block with it, for the reason of the block's first row left out.
  blocked as materialized (
    select distinct on (b.block) b.block, d.reason, d.held_by
    from direct d join added b on b.ord = d.ord
    where b.block is not null
    order by b.block, d.ord),
  taken as (
    select a.ord, a.id, a.lesson_id, a.day_index, a.period_index, coalesce(d.reason, k.reason) as reason,
           case when d.ord is not null then d.held_by else k.held_by end as held_by
    from added a
    left join direct d on d.ord = a.ord
    left join blocked k on k.block = a.block
    where d.ord is not null or k.block is not null)
  select coalesce(jsonb_agg(jsonb_build_object('id', t.id, 'lesson_id', t.lesson_id, 'day_index', t.day_index,
                                               'period_index', t.period_index, 'reason', t.reason,
                                               'held_by', t.held_by) order by t.ord), '[]'::jsonb),
         coalesce(array_agg(t.ord), '{}'::bigint[])
    into taken_rows, taken_ords
  from taken t;

  -- A lesson's rows past its weekly periods, counting its stored rows: locked rows keep their place first,
  -- then row order.
  with added as (
    select r.ord, r.id, r.lesson_id, r.day_index, r.period_index, coalesce(r.is_locked, false) as is_locked,
           r.block, l.weekly_lessons as weekly
    from rows from (json_to_recordset(rows_json)
                      as (id uuid, lesson_id uuid, day_index int, period_index int, is_locked boolean, block text))
         with ordinality as r(id, lesson_id, day_index, period_index, is_locked, block, ord)
    join public.lessons l on l.id = r.lesson_id and l.school_id = p_school_id
    left join public.schedule_slots e on e.id = r.id
    where r.ord <> all (taken_ords) and e.id is null),
  held as (
    select s.lesson_id, count(*) as n
    from public.schedule_slots s
    where s.school_id = p_school_id and s.schedule_version = p_schedule_version
      and s.lesson_id = any (array(select distinct a.lesson_id from added a))
    group by s.lesson_id),
  placed as (
    select a.*, coalesce(h.n, 0) as stored,
           row_number() over (partition by a.lesson_id order by a.is_locked desc, a.ord) as place
    from added a
    left join held h on h.lesson_id = a.lesson_id),
  direct as (
    select o.ord, o.block from placed o where o.stored + o.place > greatest(coalesce(o.weekly, 1), 1)),
  beyond as (
    select a.* from added a
    where a.ord in (select d.ord from direct d)
       or (a.block is not null and a.block in (select d.block from direct d where d.block is not null)))
  select coalesce(jsonb_agg(jsonb_build_object('id', o.id, 'lesson_id', o.lesson_id, 'day_index', o.day_index,
                                               'period_index', o.period_index) order by o.ord), '[]'::jsonb),
         coalesce(array_agg(o.ord), '{}'::bigint[])
    into over_rows, over_ords
  from beyond o;

  insert into public.schedule_slots
    (id, school_id, lesson_id, day_index, period_index, assigned_room_id, schedule_version, is_locked)
  select coalesce(r.id, gen_random_uuid()), p_school_id, r.lesson_id, r.day_index, r.period_index,
         r.assigned_room_id, p_schedule_version, coalesce(r.is_locked, false)
  from rows from (json_to_recordset(rows_json)
                    as (id uuid, lesson_id uuid, day_index int, period_index int, assigned_room_id uuid,
                        is_locked boolean)) with ordinality as r(id, lesson_id, day_index, period_index,
                                                                 assigned_room_id, is_locked, ord)
  where r.ord <> all (taken_ords) and r.ord <> all (over_ords)
  order by r.ord;
  get diagnostics inserted = row_count;
  answer := jsonb_build_object('rows_inserted', inserted,
                               'revision', public.tavro_schedule_revision(p_school_id, p_schedule_version));
  if jsonb_array_length(over_rows) > 0 then
    answer := answer || jsonb_build_object('rows_over_count', jsonb_array_length(over_rows),
                                           'over_count_rows', over_rows);
  end if;
  if jsonb_array_length(taken_rows) > 0 then
    answer := answer || jsonb_build_object('rows_in_taken_cells', jsonb_array_length(taken_rows),
                                           'taken_cell_rows', taken_rows);
  end if;
  return answer::json;
end
$$;

-- The same with no stored row of the caller's own: every stored row counts against the rows added.
create or replace function public.insert_schedule_rows(
  p_school_id uuid,
  p_schedule_version int,
  p_rows json,
  p_expected_revision bigint)
returns json
language plpgsql
security invoker
set search_path = public
as $$
begin
  return public.insert_schedule_rows(p_school_id, p_schedule_version, p_rows, p_expected_revision, null::json);
end
$$;

-- Where a copy of one version onto another puts the source's slots: each slot the target's week holds (its
-- day kept by name; a day the target does not work, or a period its day does not have, leaves the slot out),
-- at the target's day index, and whether it is copied: a lesson's slots past its weekly periods stay behind,
-- its locked ones taken first, then the earlier ones by day and period. The copy writes these rows and its
-- question counts them, so that the two never differ.
create or replace function public.tavro_copy_slot_places(p_school_id uuid, p_source int, p_source_days text[],
                                                         p_target_days text[], p_target_periods int)
returns table (lesson_id uuid, day_index int, period_index int, assigned_room_id uuid, is_locked boolean,
               copied boolean)
language sql
stable
security invoker
set search_path = public
as $$
  select p.lesson_id, p.day_index, p.period_index, p.assigned_room_id, p.is_locked, p.place <= p.weekly
  from (
    select s.lesson_id, array_position(p_target_days, p_source_days[s.day_index + 1]) - 1 as day_index,
           s.period_index, s.assigned_room_id, coalesce(s.is_locked, false) as is_locked,
           row_number() over (partition by s.lesson_id
                              order by coalesce(s.is_locked, false) desc,
                                       array_position(p_target_days, p_source_days[s.day_index + 1]),
                                       s.period_index, s.id) as place,
           greatest(coalesce(l.weekly_lessons, 1), 1) as weekly
    from public.schedule_slots s left join public.lessons l on l.id = s.lesson_id
    where s.school_id = p_school_id and s.schedule_version = p_source
      and array_position(p_target_days, p_source_days[s.day_index + 1]) is not null
      and s.period_index < p_target_periods) p
$$;

-- What a copy of one version onto another and its question both start with: refuses a school that is not
-- the caller's, a version other than 1, 2 or 3 and a copy onto itself, and reads the two versions' weeks
-- (the days by name, the target's periods a day) and the school's active version. It locks nothing: the
-- copy calls it under the school's lock, so that it reads what it then writes against.
create or replace function public.tavro_copy_weeks(p_school_id uuid, p_source int, p_target int,
                                                   out source_days text[], out target_days text[],
                                                   out target_periods int, out active_version int)
language plpgsql
stable
security invoker
set search_path = public
as $$
declare
  school public.schools%rowtype;
begin
  select * into school from public.schools sc where sc.id = p_school_id and sc.owner_id = auth.uid();
  if not found then
    raise exception 'not the owner of school %', p_school_id using errcode = '42501';
  end if;
  if p_source is null or p_target is null or p_source not between 1 and 3 or p_target not between 1 and 3 then
    raise exception 'رقم الجدول يجب أن يكون بين 1 و 3' using errcode = '22023';
  end if;
  if p_source = p_target then
    raise exception 'لا يمكن نسخ الجدول إلى نفسه' using errcode = '22023';
  end if;
  source_days := public.tavro_version_work_days(school.schedule_versions_config, school.work_days,
                                                school.active_schedule_version, p_source);
  target_days := public.tavro_version_work_days(school.schedule_versions_config, school.work_days,
                                                school.active_schedule_version, p_target);
  target_periods := coalesce(public.tavro_version_periods(school.schedule_versions_config, school.periods_count,
                                                          school.active_schedule_version, p_target), 10);
  active_version := school.active_schedule_version;
end
$$;

-- The copy's question: what a copy of p_source onto p_target would do, read without writing anything and
-- without the school's lock, so that choosing versions never holds up another machine's save. Answers the
-- copy's own counts (lessons, slots, slots_read, slots_left_out, slots_over_count, teachers), what the target
-- holds now (target_slots, target_lessons) and whether it is the school's active version, the one the
-- teachers see (target_active). Refuses as the copy does.
create or replace function public.count_schedule_copy(p_school_id uuid, p_source int, p_target int)
returns json
language plpgsql
stable
security invoker
set search_path = public
as $$
declare
  weeks record;
  lessons_copied int;
  slots_read int;
  slots_placed int;
  slots_copied int;
  teachers_copied int;
  target_slots int;
  target_lessons int;
begin
  select * into weeks from public.tavro_copy_weeks(p_school_id, p_source, p_target);

  select count(*) into lessons_copied from public.lessons l
  where l.school_id = p_school_id and l.schedule_version = p_source;
  select count(*) into slots_read from public.schedule_slots s
  where s.school_id = p_school_id and s.schedule_version = p_source;
  select count(*), count(*) filter (where p.copied) into slots_placed, slots_copied
  from public.tavro_copy_slot_places(p_school_id, p_source, weeks.source_days, weeks.target_days,
                                     weeks.target_periods) p;
  -- The teachers the copy writes: onto version 1 those of the school with a record of the source; from
  -- version 1 every teacher of the school; else every record of the source.
  if p_target = 1 then
    select count(*) into teachers_copied
    from public.teacher_schedule_overrides o join public.teachers t on t.id = o.teacher_id
    where o.school_id = p_school_id and o.schedule_version = p_source and t.school_id = p_school_id;
  elsif p_source = 1 then
    select count(*) into teachers_copied from public.teachers t where t.school_id = p_school_id;
  else
    select count(*) into teachers_copied from public.teacher_schedule_overrides o
    where o.school_id = p_school_id and o.schedule_version = p_source;
  end if;
  select count(*) into target_slots from public.schedule_slots s
  where s.school_id = p_school_id and s.schedule_version = p_target;
  select count(*) into target_lessons from public.lessons l
  where l.school_id = p_school_id and l.schedule_version = p_target;

  return json_build_object(
    'lessons', lessons_copied,
    'slots', slots_copied,
    'slots_read', slots_read,
    'slots_left_out', slots_read - slots_placed,
    'slots_over_count', slots_placed - slots_copied,
    'teachers', teachers_copied,
    'target_slots', target_slots,
    'target_lessons', target_lessons,
    'target_active', weeks.active_version is not distinct from p_target);
end
$$;
grant execute on function public.tavro_copy_weeks(uuid, int, int) to authenticated;
grant execute on function public.tavro_copy_slot_places(uuid, int, text[], text[], int) to authenticated;
grant execute on function public.count_schedule_copy(uuid, int, int) to authenticated;

-- Copy of one schedule version onto another: in one transaction the target's slots and lessons are deleted,
-- the source's lessons inserted anew (the id map stays inside the function), the source's slots pointed at
-- them (where tavro_copy_slot_places puts them), and the teachers' availability copied (version 1 lives on
-- the teachers rows, 2 and 3 in teacher_schedule_overrides). Teachers without a source record keep the
-- target's.
-- Answers the counts of lessons, slots (and slots left out outside the target's week or past their lesson's
-- weekly periods) and teachers copied. Its question is count_schedule_copy, which writes nothing.
drop function if exists public.copy_schedule_version(uuid, int, int, boolean);
create or replace function public.copy_schedule_version(p_school_id uuid, p_source int, p_target int)
returns json
language plpgsql
security invoker
set search_path = public
as $$
declare
  weeks record;
  lessons_copied int;
  slots_read int;
  slots_copied int;
  slots_over_count int;
  teachers_copied int := 0;
begin
  -- The lock refuses a school that is not the caller's as the question does; the weeks are read under it.
  perform public.tavro_lock_school(p_school_id);
  select * into weeks from public.tavro_copy_weeks(p_school_id, p_source, p_target);

  delete from public.schedule_slots where school_id = p_school_id and schedule_version = p_target;
  delete from public.lessons where school_id = p_school_id and schedule_version = p_target;

  select count(*) into slots_read from public.schedule_slots s
  where s.school_id = p_school_id and s.schedule_version = p_source;

  -- One statement, so the new slots' lesson keys are checked against the lessons it inserts.
  with lesson_map as materialized (
    select l.id as old_id, gen_random_uuid() as new_id from public.lessons l
    where l.school_id = p_school_id and l.schedule_version = p_source),
  new_lessons as (
    insert into public.lessons
      (id, school_id, subject_id, teacher_id, class_ids, periods_count, duration, required_room_type,
       specific_room_id, display_order, partner_teacher_id, is_merged_classes, schedule_version,
       partner_lesson_indices)
    select m.new_id, p_school_id, l.subject_id, l.teacher_id, l.class_ids, coalesce(l.periods_count, 1),
           coalesce(l.duration, 1), coalesce(l.required_room_type, 'normal'), l.specific_room_id,
           coalesce(l.display_order, 0), l.partner_teacher_id, coalesce(l.is_merged_classes, false), p_target,
           l.partner_lesson_indices
    from public.lessons l join lesson_map m on m.old_id = l.id
    returning 1),
  placed as materialized (
    select * from public.tavro_copy_slot_places(p_school_id, p_source, weeks.source_days, weeks.target_days,
                                                weeks.target_periods)),
  new_slots as (
    insert into public.schedule_slots
      (school_id, lesson_id, day_index, period_index, assigned_room_id, is_locked, schedule_version)
    select p_school_id, coalesce(m.new_id, s.lesson_id), s.day_index, s.period_index, s.assigned_room_id,
           s.is_locked, p_target
    from placed s left join lesson_map m on m.old_id = s.lesson_id
    where s.copied
    returning 1)
  select (select count(*) from new_lessons), (select count(*) from new_slots),
         (select count(*) from placed where not copied)
    into lessons_copied, slots_copied, slots_over_count;
  -- The target's timetable is another one now, whatever an editor of it had loaded.
  perform public.tavro_bump_schedule_revision(p_school_id, p_target);

  if p_target = 1 then
    update public.teachers t
    set unavailable_slots = coalesce(o.unavailable_slots, '{}'::json),
        is_timetable_locked = coalesce(o.is_timetable_locked, false)
    from public.teacher_schedule_overrides o
    where o.school_id = p_school_id and o.schedule_version = p_source and o.teacher_id = t.id
      and t.school_id = p_school_id;
    get diagnostics teachers_copied = row_count;
  elsif p_source = 1 then
    insert into public.teacher_schedule_overrides
      (school_id, teacher_id, schedule_version, unavailable_slots, is_timetable_locked)
    select p_school_id, t.id, p_target, coalesce(t.unavailable_slots, '{}'::json), coalesce(t.is_timetable_locked, false)
    from public.teachers t where t.school_id = p_school_id
    on conflict (school_id, teacher_id, schedule_version)
      do update set unavailable_slots = excluded.unavailable_slots, is_timetable_locked = excluded.is_timetable_locked;
    get diagnostics teachers_copied = row_count;
  else
    insert into public.teacher_schedule_overrides
      (school_id, teacher_id, schedule_version, unavailable_slots, is_timetable_locked)
    select p_school_id, o.teacher_id, p_target, coalesce(o.unavailable_slots, '{}'::json),
           coalesce(o.is_timetable_locked, false)
    from public.teacher_schedule_overrides o where o.school_id = p_school_id and o.schedule_version = p_source
    on conflict (school_id, teacher_id, schedule_version)
      do update set unavailable_slots = excluded.unavailable_slots, is_timetable_locked = excluded.is_timetable_locked;
    get diagnostics teachers_copied = row_count;
  end if;

  return json_build_object(
    'lessons', lessons_copied,
    'slots', slots_copied,
    'slots_read', slots_read,
    'slots_left_out', slots_read - slots_copied - slots_over_count,
    'slots_over_count', slots_over_count,
    'teachers', teachers_copied);
end
$$;

-- A lesson of the school as a message names it: its subject, teacher, partner teacher and classes (in the
-- lesson's order).
create or replace function public.tavro_lesson_names(p_school_id uuid, p_lesson_id uuid)
returns jsonb
language sql
stable
set search_path = public
as $$
  select jsonb_build_object(
    'subject', (select su.name from public.subjects su where su.id = l.subject_id),
    'teacher', (select t.name from public.teachers t where t.id = l.teacher_id),
    'partner', (select t.name from public.teachers t where t.id = l.partner_teacher_id),
    'classes', coalesce((select jsonb_agg(cl.name order by array_position(l.class_ids, cl.id::text))
                         from public.classes cl
                         where cl.school_id = p_school_id and cl.id::text = any (l.class_ids)), '[]'::jsonb))
  from public.lessons l
  where l.id = p_lesson_id and l.school_id = p_school_id
$$;

-- Restore of a saved copy: in one transaction, checks the snapshot (this school's, a version 1 to 3, its
-- data an array) before anything is written, then replaces the version's unlocked slots by the copied rows.
-- A copy is left out when a kept (locked) slot already holds its lesson, day and period, when its lesson is
-- no longer one of this school's, or when its day or period is missing, not a whole number or outside the
-- version's work days and periods (skipped_invalid), or when its lesson would hold more than its weekly
-- periods (skipped_over_count: the locked slots it keeps count first, then the copy's locked periods, then
-- those the stored timetable holds, then the copy's order), or when a kept locked slot of another lesson holds
-- its teacher (main or partner) or one of its classes in that cell, or fills its room there to the room's limit
-- (skipped_beside_locked, each named in beside_locked: the lesson, the day's name, the period and the locked
-- lesson holding the cell, 'why' teacher, class or room), or when another copied period, of another lesson,
-- keeps its teacher or a class in that cell, judged by the lessons as they are now (skipped_taken_cell, named
-- likewise in taken_cells); a partner books only the blocks its lesson names for it (tavro_slot_bookings),
-- and a period left out for either takes the rest of its block with it. A room that is no longer the
-- school's is cleared. An
-- unlocked slot that a copy puts back at the same lesson, day and period keeps its row and id (cover and swap records point at it), with the
-- copy's room and lock. Answers the counts: deleted_unlocked and inserted as if every unlocked slot were
-- replaced, and rows_deleted, rows_updated, rows_inserted and rows_kept as written, and the revision after
-- them. p_expected_revision as for a save: the revision of the copy's version when the copies were listed;
-- when another write has changed the timetable since, nothing is written (PT409); null restores over it.
-- p_count_only writes nothing and answers what the restore would replace of the timetable stored now, for
-- the question after another machine's write, counted as a save's question counts: {schedule_version,
-- revision, stored_periods, removed, added, changed (room or lock), lessons (of all these periods), and the
-- copied periods it would leave out as the restore counts and names them}; the
-- revision is the one to restore against so that a write made after the count is asked about again.
create or replace function public.restore_schedule_snapshot(
  p_school_id uuid,
  p_snapshot_id uuid,
  p_expected_revision bigint,
  p_count_only boolean)
returns json
language plpgsql
security invoker
set search_path = public
as $$
declare
  snap record;
  uuid_re constant text := '^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$';
  no_lesson constant uuid := '00000000-0000-0000-0000-000000000000';
  deleted integer;
  skipped_locked integer;
  skipped_missing_lesson integer;
  skipped_invalid integer;
  skipped_over_count integer;
  rooms_cleared integer;
  restored integer;
  rows_deleted integer;
  rows_updated integer;
  rows_inserted integer;
  pairs jsonb;
  week_days integer;
  week_periods integer;
  beside_rows jsonb;
  taken_rows jsonb;
begin
  perform public.tavro_lock_school(p_school_id);
  select s.schedule_version, s.snapshot_data into snap
  from public.schedule_snapshots s
  where s.id = p_snapshot_id and s.school_id = p_school_id;
  if not found then
    raise exception 'no snapshot % in school %', p_snapshot_id, p_school_id using errcode = 'PT404';
  end if;
  if snap.schedule_version is null or snap.schedule_version not between 1 and 3 then
    raise exception 'the snapshot has no schedule version 1, 2 or 3' using errcode = '22023';
  end if;
  if snap.snapshot_data is null or json_typeof(snap.snapshot_data) <> 'array' then
    raise exception 'the snapshot data is not a JSON array' using errcode = '22023';
  end if;
  perform public.tavro_require_schedule_revision(p_school_id, snap.schedule_version, p_expected_revision);
  select w.days, w.periods into week_days, week_periods
  from public.tavro_version_week(p_school_id, snap.schedule_version) w;

  select count(*) into deleted
  from public.schedule_slots s
  where s.school_id = p_school_id and s.schedule_version = snap.schedule_version and not s.is_locked;

  with src as (
    select e.ord,
           e.value ->> 'id' as saved_id,
           nullif(btrim(e.value ->> 'lesson_id'), '') as lesson_text,
           case when json_typeof(e.value -> 'day_index') = 'number'
                then (e.value ->> 'day_index')::numeric end as day_number,
           case when json_typeof(e.value -> 'period_index') = 'number'
                then (e.value ->> 'period_index')::numeric end as period_number,
           nullif(btrim(e.value ->> 'assigned_room_id'), '') as room_text,
           coalesce(case when json_typeof(e.value -> 'is_locked') = 'boolean'
                         then (e.value ->> 'is_locked')::boolean end, false) as is_locked
    from json_array_elements(snap.snapshot_data) with ordinality as e(value, ord)
    where json_typeof(e.value) = 'object'),
  -- A day or period is a whole number inside the version's week, taken as it is (never rounded).
  placed as (
    select s.*,
           s.day_number is not null and s.period_number is not null
             and s.day_number = trunc(s.day_number) and s.period_number = trunc(s.period_number)
             and s.day_number between 0 and week_days - 1
             and s.period_number between 0 and week_periods - 1 as in_week
    from src s),
  parsed as (
    select s.*,
           case when s.in_week then s.day_number::int end as day_index,
           case when s.in_week then s.period_number::int end as period_index,
           case when s.lesson_text ~ uuid_re then s.lesson_text::uuid end as lesson_id,
           case when s.room_text ~ uuid_re then s.room_text::uuid end as room_uuid
    from placed s),
  judged0 as (
    select p.*,
           case
             when not p.in_week then 'invalid'
             when p.lesson_text is not null
                  and (p.lesson_id is null
                       or not exists (select 1 from public.lessons l
                                      where l.id = p.lesson_id and l.school_id = p_school_id)) then 'lesson'
             -- An uncorrelated IN, hashed once: a lookup per row scanned a whole day of slots each time.
             when (coalesce(p.lesson_id, no_lesson), p.day_index, p.period_index) in
                  (select coalesce(k.lesson_id, no_lesson), k.day_index, k.period_index
                   from public.schedule_slots k
                   where k.school_id = p_school_id and k.schedule_version = snap.schedule_version
                     and k.is_locked) then 'locked'
           end as skip,
           p.room_text is not null
             and (p.room_uuid is null
                  or not exists (select 1 from public.classrooms c
                                 where c.id = p.room_uuid and c.school_id = p_school_id)) as room_gone
    from parsed p),
  -- What each copied period and each kept locked one books in its cell, a lesson's blocks counted over the
  -- timetable the restore makes of them.
  booked as materialized (
    select b.key, b.lesson_id, b.block, b.teachers, b.classes
    from (select array_agg(x.key) as keys, array_agg(x.lesson_id) as lessons, array_agg(x.day_index) as days,
                 array_agg(x.period_index) as periods
          from (select 'c' || j.ord as key, j.lesson_id, j.day_index, j.period_index
                from judged0 j where j.skip is null
                union all
                select k.id::text, k.lesson_id, k.day_index, k.period_index
                from public.schedule_slots k
                where k.school_id = p_school_id and k.schedule_version = snap.schedule_version
                  and k.is_locked) as x) as a
    cross join lateral public.tavro_slot_bookings(p_school_id, a.keys, a.lessons, a.days, a.periods) b),
  copied as (
    select j.ord, j.lesson_id, j.day_index, j.period_index, j.room_uuid, j.is_locked, b.block, b.teachers, b.classes
    from judged0 j join booked b on b.key = 'c' || j.ord
    where j.skip is null),
  -- The locked slots the version keeps that the copy does not hold itself (at their lesson, day and period):
  -- they stand beside the copy. A copied period whose teacher (main or partner) or a class one of them holds
  -- in that cell is left out, and so is one whose room they fill to its limit there.
  beside as (
    select k.lesson_id, k.day_index, k.period_index, k.assigned_room_id,
           coalesce(b.teachers, '{}'::uuid[]) as teachers, coalesce(b.classes, '{}'::text[]) as classes
    from public.schedule_slots k
    left join booked b on b.key = k.id::text
    where k.school_id = p_school_id and k.schedule_version = snap.schedule_version and k.is_locked
      and (coalesce(k.lesson_id, no_lesson), k.day_index, k.period_index) not in
          (select coalesce(j.lesson_id, no_lesson), j.day_index, j.period_index from judged0 j where j.skip = 'locked')),
  clashed as (
    select distinct on (c.ord) c.ord, b.lesson_id as holder_id,
           case when c.teachers && b.teachers then 'teacher' else 'class' end as why
    from copied c
    join beside b on b.day_index = c.day_index and b.period_index = c.period_index
    where c.teachers && b.teachers or c.classes && b.classes
    order by c.ord, (c.teachers && b.teachers) desc, b.lesson_id),
  rooms_beside as (
    select b.assigned_room_id, b.day_index, b.period_index, count(*) as taken,
           (array_agg(b.lesson_id order by b.lesson_id))[1] as holder_id
    from beside b
    where b.assigned_room_id is not null
    group by b.assigned_room_id, b.day_index, b.period_index),
  room_full as (
    select r.ord, r.holder_id, 'room' as why
    from (select c.ord, rb.holder_id, rb.taken, coalesce(k.max_concurrent_lessons, 999) as room_limit,
                 row_number() over (partition by c.room_uuid, c.day_index, c.period_index
                                    order by c.is_locked desc, c.ord) as place
          from copied c
          join rooms_beside rb
            on rb.assigned_room_id = c.room_uuid and rb.day_index = c.day_index and rb.period_index = c.period_index
          join public.classrooms k on k.id = c.room_uuid and k.school_id = p_school_id
          where c.ord not in (select cl.ord from clashed cl)) as r
    where r.taken + r.place > r.room_limit),
  -- Two copied periods of two lessons in one cell that share a teacher or a class by the lessons as they are
  -- now: the first keeps the cell (the locked periods the version keeps and the copy holds, then the copy's
  -- locked periods, then those the timetable holds now at their lesson, day and period, then the copy's
  -- order), the other is left out. An overlap the timetable holds now (both periods stored there) is not
  -- the restore's: it stays. Each teacher and class of a cell is looked at once, against the period that
  -- keeps it.
  contenders as (
    select c.ord, c.lesson_id, c.day_index, c.period_index, c.is_locked, c.teachers, c.classes,
           coalesce((c.lesson_id, c.day_index, c.period_index) in
                    (select s.lesson_id, s.day_index, s.period_index
                     from public.schedule_slots s
                     where s.school_id = p_school_id and s.schedule_version = snap.schedule_version), false) as stored_now,
           false as kept
    from copied c
    where c.ord not in (select cl.ord from clashed cl) and c.ord not in (select rf.ord from room_full rf)
    union all
    select 0, k.lesson_id, k.day_index, k.period_index, true, coalesce(b.teachers, '{}'::uuid[]),
           coalesce(b.classes, '{}'::text[]), true, true
    from public.schedule_slots k
    left join booked b on b.key = k.id::text
    where k.school_id = p_school_id and k.schedule_version = snap.schedule_version and k.is_locked
      and (coalesce(k.lesson_id, no_lesson), k.day_index, k.period_index) in
          (select coalesce(j.lesson_id, no_lesson), j.day_index, j.period_index from judged0 j where j.skip = 'locked')),
  holds as (
    select h.*,
           first_value(h.ord) over w as first_ord, first_value(h.lesson_id) over w as first_lesson,
           first_value(h.stored_now) over w as first_stored
    from (select c.ord, c.lesson_id, c.day_index, c.period_index, c.is_locked, c.stored_now, c.kept,
                 't' || t::text as who, true as is_teacher
          from contenders c cross join unnest(c.teachers) as t
          union all
          select c.ord, c.lesson_id, c.day_index, c.period_index, c.is_locked, c.stored_now, c.kept, 'c' || x, false
          from contenders c cross join unnest(c.classes) as x) as h
    window w as (partition by h.day_index, h.period_index, h.who
                 order by h.kept desc, h.is_locked desc, h.stored_now desc, h.ord)),
  crowded as (
    select distinct on (h.ord) h.ord, h.first_lesson as holder_id,
           case when h.is_teacher then 'teacher' else 'class' end as why
    from holds h
    where not h.kept and h.ord <> h.first_ord and h.lesson_id is distinct from h.first_lesson
      and not (h.stored_now and h.first_stored)
    order by h.ord, h.is_teacher desc, h.first_ord),
  -- A period left out takes the rest of its block with it, for the reason of the block's first one.
  held_direct as (
    select cl.ord, cl.holder_id, cl.why, true as holder_locked from clashed cl
    union all
    select rf.ord, rf.holder_id, rf.why, true from room_full rf
    union all
    select cr.ord, cr.holder_id, cr.why, false from crowded cr),
  held_blocks as (
    select distinct on (c.lesson_id, c.block) c.lesson_id, c.block, d.holder_id, d.why, d.holder_locked
    from held_direct d join copied c on c.ord = d.ord
    order by c.lesson_id, c.block, d.ord),
  beside_held as (
    select c.ord, coalesce(d.holder_id, hb.holder_id) as holder_id, coalesce(d.why, hb.why) as why,
           coalesce(d.holder_locked, hb.holder_locked) as holder_locked
    from copied c
    left join held_direct d on d.ord = c.ord
    left join held_blocks hb on hb.lesson_id = c.lesson_id and hb.block = c.block
    where d.ord is not null or hb.lesson_id is not null),
  judged as (
    select j.ord, j.saved_id, j.lesson_text, j.day_number, j.period_number, j.room_text, j.is_locked, j.in_week,
           j.day_index, j.period_index, j.lesson_id, j.room_uuid,
           case when j.skip is null and j.ord in (select bh.ord from beside_held bh) then 'beside' else j.skip end as skip,
           j.room_gone
    from judged0 j),
  -- A lesson's copies past its weekly periods, counting the locked slots it keeps first: the copy's locked
  -- periods keep their place first, then those the stored timetable holds (an uncorrelated IN, hashed
  -- once), then the copy's order.
  kept_locked as (
    select k.lesson_id, count(*) as n
    from public.schedule_slots k
    where k.school_id = p_school_id and k.schedule_version = snap.schedule_version and k.is_locked
    group by k.lesson_id),
  over_count as (
    select o.ord
    from (select j.ord, l.weekly_lessons, coalesce(kl.n, 0) as locked_before,
                 row_number() over (partition by j.lesson_id
                                    order by j.is_locked desc,
                                             coalesce((j.lesson_id, j.day_index, j.period_index) in
                                                      (select s.lesson_id, s.day_index, s.period_index
                                                       from public.schedule_slots s
                                                       where s.school_id = p_school_id
                                                         and s.schedule_version = snap.schedule_version), false) desc,
                                             j.ord) as place
          from judged j
          join public.lessons l on l.id = j.lesson_id and l.school_id = p_school_id
          left join kept_locked kl on kl.lesson_id = j.lesson_id
          where j.skip is null) as o
    where o.locked_before + o.place > greatest(coalesce(o.weekly_lessons, 1), 1)),
  -- The nth copy of a (lesson, day, period) pairs with the nth unlocked slot of it, so repeats pair one to one.
  wanted as (
    select j.ord, j.lesson_id, j.day_index, j.period_index, j.is_locked,
           case when j.room_gone then null else j.room_uuid end as room_id,
           row_number() over (partition by j.lesson_id, j.day_index, j.period_index order by j.ord) as nth
    from judged j
    where j.skip is null and j.ord not in (select oc.ord from over_count oc)),
  -- Of two slots of one lesson in one cell, the one the copy was taken from stays (an uncorrelated IN: hashed).
  replaced as (
    select s.id, s.lesson_id, s.day_index, s.period_index,
           row_number() over (partition by s.lesson_id, s.day_index, s.period_index
                              order by coalesce(s.id::text in (select j.saved_id from judged j
                                                               where j.saved_id is not null), false) desc,
                                       s.id) as nth
    from public.schedule_slots s
    where s.school_id = p_school_id and s.schedule_version = snap.schedule_version and not s.is_locked),
  paired as (
    select r.id, w.ord, w.lesson_id, w.day_index, w.period_index, w.is_locked, w.room_id
    from replaced r
    full join wanted w
      on coalesce(w.lesson_id, no_lesson) = coalesce(r.lesson_id, no_lesson)
     and w.day_index = r.day_index and w.period_index = r.period_index and w.nth = r.nth)
  select (select count(*) from wanted),
         (select count(*) from judged where skip = 'locked'),
         (select count(*) from judged where skip = 'lesson'),
         (select count(*) from judged where skip = 'invalid'),
         (select count(*) from over_count),
         (select count(*) from judged where skip is null and room_gone
                                        and ord not in (select oc.ord from over_count oc)),
         (select coalesce(jsonb_agg(to_jsonb(p)), '[]'::jsonb) from paired p),
         (select coalesce(jsonb_agg(jsonb_build_object('lesson_id', j.lesson_id, 'day_index', j.day_index,
                                                       'period_index', j.period_index, 'holder_id', bh.holder_id,
                                                       'why', bh.why, 'holder_locked', bh.holder_locked)
                                    order by j.day_index, j.period_index, j.ord), '[]'::jsonb)
          from judged j join beside_held bh on bh.ord = j.ord)
    into restored, skipped_locked, skipped_missing_lesson, skipped_invalid, skipped_over_count, rooms_cleared, pairs,
         beside_rows;
  -- The periods left out beside a kept locked one, and those left out where another copied period keeps
  -- their teacher or class, named: the lesson, its cell and the lesson holding it.
  select coalesce(jsonb_agg(jsonb_build_object(
           'lesson', public.tavro_lesson_names(p_school_id, (b ->> 'lesson_id')::uuid),
           'day', days[(b ->> 'day_index')::int + 1],
           'day_index', (b ->> 'day_index')::int,
           'period_index', (b ->> 'period_index')::int,
           'holder', public.tavro_lesson_names(p_school_id, (b ->> 'holder_id')::uuid),
           'why', b ->> 'why') order by o.n) filter (where (b ->> 'holder_locked')::boolean), '[]'::jsonb),
         coalesce(jsonb_agg(jsonb_build_object(
           'lesson', public.tavro_lesson_names(p_school_id, (b ->> 'lesson_id')::uuid),
           'day', days[(b ->> 'day_index')::int + 1],
           'day_index', (b ->> 'day_index')::int,
           'period_index', (b ->> 'period_index')::int,
           'holder', public.tavro_lesson_names(p_school_id, (b ->> 'holder_id')::uuid),
           'why', b ->> 'why') order by o.n) filter (where not (b ->> 'holder_locked')::boolean), '[]'::jsonb)
    into beside_rows, taken_rows
  from jsonb_array_elements(beside_rows) with ordinality as o(b, n),
       lateral (select public.tavro_version_work_days(sc.schedule_versions_config, sc.work_days,
                                                      sc.active_schedule_version, snap.schedule_version) as days
                from public.schools sc where sc.id = p_school_id) as w;
  if coalesce(p_count_only, false) then
    -- What the writes of these pairs would do to each stored slot, as tavro_write_slot_pairs does them.
    return (
      with p as (
        select p.*, s.lesson_id as stored_lesson,
               s.assigned_room_id is distinct from p.room_id or s.is_locked is distinct from p.is_locked as differs
        from jsonb_to_recordset(pairs)
               as p(id uuid, ord bigint, lesson_id uuid, day_index int, period_index int, room_id uuid, is_locked boolean)
        left join public.schedule_slots s on s.id = p.id),
      touched as (
        select coalesce(case when p.ord is null then p.stored_lesson else p.lesson_id end, no_lesson) as lesson,
               case when p.ord is null then 'removed' when p.id is null then 'added' else 'changed' end as kind
        from p
        where p.ord is null or p.id is null or p.differs)
      select json_build_object(
        'schedule_version', snap.schedule_version,
        'revision', public.tavro_schedule_revision(p_school_id, snap.schedule_version),
        'stored_periods', (select count(*) from public.schedule_slots s
                           where s.school_id = p_school_id and s.schedule_version = snap.schedule_version),
        'removed', (select count(*) from touched where kind = 'removed'),
        'added', (select count(*) from touched where kind = 'added'),
        'changed', (select count(*) from touched where kind = 'changed'),
        'lessons', (select count(distinct lesson) from touched),
        'skipped_missing_lesson', skipped_missing_lesson,
        'skipped_invalid', skipped_invalid,
        'skipped_over_count', skipped_over_count,
        'skipped_beside_locked', jsonb_array_length(beside_rows),
        'beside_locked', beside_rows,
        'skipped_taken_cell', jsonb_array_length(taken_rows),
        'taken_cells', taken_rows));
  end if;
  select w.rows_deleted, w.rows_updated, w.rows_inserted into rows_deleted, rows_updated, rows_inserted
  from public.tavro_write_slot_pairs(p_school_id, snap.schedule_version, pairs) w;

  return json_build_object(
    'schedule_version', snap.schedule_version,
    'deleted_unlocked', deleted,
    'inserted', restored,
    'skipped_locked', skipped_locked,
    'skipped_missing_lesson', skipped_missing_lesson,
    'skipped_invalid', skipped_invalid,
    'skipped_over_count', skipped_over_count,
    'skipped_beside_locked', jsonb_array_length(beside_rows),
    'beside_locked', beside_rows,
    'skipped_taken_cell', jsonb_array_length(taken_rows),
    'taken_cells', taken_rows,
    'rooms_cleared', rooms_cleared,
    'rows_deleted', rows_deleted,
    'rows_updated', rows_updated,
    'rows_inserted', rows_inserted,
    'rows_kept', restored - rows_inserted,
    'revision', public.tavro_schedule_revision(p_school_id, snap.schedule_version));
end
$$;
revoke all on function public.restore_schedule_snapshot(uuid, uuid, bigint, boolean) from public, anon;
grant execute on function public.restore_schedule_snapshot(uuid, uuid, bigint, boolean) to authenticated;

-- The restore against a revision (null: over whatever is stored).
create or replace function public.restore_schedule_snapshot(
  p_school_id uuid,
  p_snapshot_id uuid,
  p_expected_revision bigint)
returns json
language plpgsql
security invoker
set search_path = public
as $$
begin
  return public.restore_schedule_snapshot(p_school_id, p_snapshot_id, p_expected_revision, false);
end
$$;
revoke all on function public.restore_schedule_snapshot(uuid, uuid, bigint) from public, anon;
grant execute on function public.restore_schedule_snapshot(uuid, uuid, bigint) to authenticated;

-- The same restore without a revision: over whatever is stored.
create or replace function public.restore_schedule_snapshot(
  p_school_id uuid,
  p_snapshot_id uuid)
returns json
language plpgsql
security invoker
set search_path = public
as $$
begin
  return public.restore_schedule_snapshot(p_school_id, p_snapshot_id, null::bigint);
end
$$;
revoke all on function public.restore_schedule_snapshot(uuid, uuid) from public, anon;
grant execute on function public.restore_schedule_snapshot(uuid, uuid) to authenticated;

-- Display order of a card grid in one transaction: p_orders is a JSON array of {id, display_order}. The
-- table comes from a fixed list. An id of another school's row refuses the whole call (for the fixed-subject
-- catalogue, which belongs to no school, the caller must be the operator); an id that names no row any more
-- (another client deleted it meanwhile) is passed over. Answers the number of rows written.
-- It runs as the owner to tell the two apart, so it checks the caller itself and writes only the school's rows.
create or replace function public.set_display_orders(
  p_table text,
  p_school_id uuid,
  p_orders json)
returns integer
language plpgsql
security definer
set search_path = ''
as $$
declare
  orders_json json := coalesce(p_orders, '[]'::json);
  foreign_rows integer;
  written integer;
begin
  if p_table is null or p_table not in ('lessons', 'teachers', 'subjects', 'classes', 'classrooms', 'subjects_fixed') then
    raise exception 'display orders cannot be set on %', p_table using errcode = '22023';
  end if;
  perform public.tavro_require_json_array(orders_json, 'p_orders');
  if p_table = 'subjects_fixed' then
    if coalesce((select auth.jwt()) -> 'app_metadata' ->> 'operator', 'false') <> 'true' then
      raise exception 'only the operator orders the fixed subjects' using errcode = '42501';
    end if;
  elsif auth.uid() is null
        or not exists (select 1 from public.schools s where s.id = p_school_id and s.owner_id = auth.uid()) then
    raise exception 'not the owner of school %', p_school_id using errcode = '42501';
  end if;

  if exists (select 1 from pg_catalog.json_to_recordset(orders_json) as o(id uuid, display_order int) where o.id is null) then
    raise exception 'an order names no row' using errcode = '22023';
  end if;
  if p_table = 'subjects_fixed' then
    execute 'update public.subjects_fixed t set display_order = o.display_order '
            'from pg_catalog.json_to_recordset($1) as o(id uuid, display_order int) where t.id = o.id'
      using orders_json;
  else
    execute format('select count(*) from public.%I t where t.school_id is distinct from $2 and t.id in '
                   '(select o.id from pg_catalog.json_to_recordset($1) as o(id uuid, display_order int))', p_table)
      into foreign_rows using orders_json, p_school_id;
    if foreign_rows > 0 then
      raise exception 'an order names a row that is not of school %', p_school_id using errcode = '42501';
    end if;
    execute format('update public.%I t set display_order = o.display_order '
                   'from pg_catalog.json_to_recordset($1) as o(id uuid, display_order int) '
                   'where t.id = o.id and t.school_id = $2', p_table)
      using orders_json, p_school_id;
  end if;
  get diagnostics written = row_count;
  return written;
end
$$;

-- Deleting the whole study plan of one schedule version: its timetable slots and its lessons, in one
-- transaction. Answers the number of lessons deleted.
create or replace function public.delete_study_plan(
  p_school_id uuid,
  p_schedule_version int)
returns integer
language plpgsql
security invoker
set search_path = public
as $$
declare
  deleted integer;
begin
  if p_schedule_version is null or p_schedule_version not between 1 and 3 then
    raise exception 'رقم الجدول يجب أن يكون بين 1 و 3' using errcode = '22023';
  end if;
  perform public.tavro_lock_school(p_school_id);
  delete from public.schedule_slots where school_id = p_school_id and schedule_version = p_schedule_version;
  delete from public.lessons where school_id = p_school_id and schedule_version = p_schedule_version;
  get diagnostics deleted = row_count;
  return deleted;
end
$$;

-- Bulk edit of weekly periods: sets periods_count alone on lessons of the caller's school, in one
-- transaction. p_rows is a JSON array of {id, periods_count, loaded_periods_count}; a lesson of another
-- school, an unknown id or a count below 1 refuses the whole edit. loaded_periods_count is the count the
-- screen showed: when another machine has changed a lesson's count since (and not to the new one), nothing
-- is written and the answer is {status: 'stale', conflicts: [{lesson_id, subject_name, class_names, loaded,
-- stored, wanted}]}. Fewer periods than a lesson has placed take its surplus blocks off the timetable in
-- the same transaction, as a lesson's save does (p_agreed_removals: see save_plan_lessons); answers
-- {status: 'confirm', removals} or {status: 'saved', written, removed}.
drop function if exists public.update_lessons_periods(uuid, json);
create or replace function public.update_lessons_periods(
  p_school_id uuid,
  p_rows json,
  p_agreed_removals jsonb default null)
returns json
language plpgsql
security invoker
set search_path = public
as $$
declare
  rows_json json := coalesce(p_rows, '[]'::json);
  missing uuid;
  written integer;
  conflicts jsonb;
  removals jsonb;
begin
  perform public.tavro_lock_school(p_school_id);
  perform public.tavro_require_json_array(rows_json, 'p_rows');
  if exists (select 1 from json_to_recordset(rows_json) as r(id uuid, periods_count int)
             where r.id is null or r.periods_count is null or r.periods_count < 1) then
    raise exception 'every row needs a lesson id and a periods_count of at least 1' using errcode = '22023';
  end if;
  -- A lesson the school no longer holds was deleted (on another machine): not found, as save_plan_lessons
  -- says of its kept lesson, not a right the caller lacks.
  select r.id into missing
  from json_to_recordset(rows_json) as r(id uuid, periods_count int)
  where not exists (select 1 from public.lessons l where l.id = r.id and l.school_id = p_school_id)
  limit 1;
  if missing is not null then
    raise exception 'lesson % is not a lesson of school %', missing, p_school_id using errcode = 'PT404';
  end if;

  select coalesce(jsonb_agg(jsonb_build_object(
           'lesson_id', l.id, 'loaded', r.loaded_periods_count, 'stored', coalesce(l.periods_count, 1),
           'wanted', r.periods_count,
           'subject_name', (select sub.name from public.subjects sub where sub.id = l.subject_id),
           'class_names', (select string_agg(cl.name, '، ' order by array_position(l.class_ids, cl.id::text))
                           from public.classes cl
                           where cl.school_id = p_school_id and cl.id::text = any (l.class_ids)))
           order by l.display_order, l.id), '[]'::jsonb)
    into conflicts
  from json_to_recordset(rows_json) as r(id uuid, periods_count int, loaded_periods_count int)
  join public.lessons l on l.id = r.id and l.school_id = p_school_id
  where r.loaded_periods_count is not null
    and coalesce(l.periods_count, 1) <> r.loaded_periods_count
    and coalesce(l.periods_count, 1) <> r.periods_count;
  if jsonb_array_length(conflicts) > 0 then
    return json_build_object('status', 'stale', 'conflicts', conflicts);
  end if;

  select coalesce(jsonb_agg(to_jsonb(x)), '[]'::jsonb) into removals
  from json_to_recordset(rows_json) as r(id uuid, periods_count int)
  join public.lessons l on l.id = r.id and l.school_id = p_school_id
  cross join lateral public.tavro_lesson_slot_removals(
    p_school_id, l.id, r.periods_count * coalesce(l.duration, 1), coalesce(l.duration, 1),
    l.class_ids, l.class_ids) as x;
  if not public.tavro_removals_agreed(removals, p_agreed_removals) then
    return json_build_object('status', 'confirm', 'removals', removals);
  end if;

  update public.lessons l set periods_count = r.periods_count
  from json_to_recordset(rows_json) as r(id uuid, periods_count int)
  where l.id = r.id and l.school_id = p_school_id;
  get diagnostics written = row_count;
  delete from public.schedule_slots s
  where s.school_id = p_school_id
    and s.id in (select (e.value ->> 'slot_id')::uuid from jsonb_array_elements(removals) as e(value));
  return json_build_object('status', 'saved', 'written', written, 'removed', removals);
end
$$;

-- Deleting a teacher, a classroom or a school's subject with everything that follows from it, in one
-- transaction, so that a failure part-way leaves the school as it was. Each answers 1 when the row was one
-- of the school's and is gone, 0 when the school holds no such row (then nothing changes).
--
-- A teacher: its lessons in every version with their slots, its availability in versions 2 and 3, and the
-- partner of the lessons it shares (they stay with their own teacher, taught in full by them).
-- A classroom: cleared from the school's slots and lessons first. A reference the caller cannot clear (a row
-- of another school, stored before such references were refused) fails the whole delete with 23503.
-- A school's subject: no longer any teacher's main subject (department-head lists keep it), its lessons in
-- every version deleted with their slots.
create or replace function public.tavro_delete_school_row(p_school_id uuid, p_table text, p_id uuid)
returns integer
language plpgsql
security invoker
set search_path = public
as $$
declare
  found boolean;
begin
  perform public.tavro_lock_school(p_school_id);
  if p_table is null or p_table not in ('teachers', 'classrooms', 'subjects') then
    raise exception 'no deletion from table %', p_table using errcode = '22023';
  end if;
  execute format('select exists (select 1 from public.%I r where r.id = $1 and r.school_id = $2)', p_table)
    into found using p_id, p_school_id;
  if not found then
    return 0;
  end if;
  case p_table
    when 'teachers' then
      delete from public.schedule_slots s
      using public.lessons l
      where s.lesson_id = l.id and s.school_id = p_school_id
        and l.school_id = p_school_id and l.teacher_id = p_id;
      delete from public.lessons where school_id = p_school_id and teacher_id = p_id;
      update public.lessons set partner_teacher_id = null, partner_lesson_indices = null
      where school_id = p_school_id and partner_teacher_id = p_id;
      delete from public.teacher_schedule_overrides where school_id = p_school_id and teacher_id = p_id;
    when 'classrooms' then
      update public.schedule_slots set assigned_room_id = null
      where school_id = p_school_id and assigned_room_id = p_id;
      update public.lessons set specific_room_id = null
      where school_id = p_school_id and specific_room_id = p_id;
    when 'subjects' then
      update public.teachers set subjects_id = null where school_id = p_school_id and subjects_id = p_id;
      delete from public.schedule_slots s
      using public.lessons l
      where s.lesson_id = l.id and s.school_id = p_school_id
        and l.school_id = p_school_id and l.subject_id = p_id;
      delete from public.lessons where school_id = p_school_id and subject_id = p_id;
  end case;
  execute format('delete from public.%I where id = $1 and school_id = $2', p_table) using p_id, p_school_id;
  return 1;
end
$$;

create or replace function public.delete_teacher(p_school_id uuid, p_teacher_id uuid) returns integer
language sql security invoker set search_path = public
as $$ select public.tavro_delete_school_row(p_school_id, 'teachers', p_teacher_id) $$;

create or replace function public.delete_classroom(p_school_id uuid, p_classroom_id uuid) returns integer
language sql security invoker set search_path = public
as $$ select public.tavro_delete_school_row(p_school_id, 'classrooms', p_classroom_id) $$;

create or replace function public.delete_subject(p_school_id uuid, p_subject_id uuid) returns integer
language sql security invoker set search_path = public
as $$ select public.tavro_delete_school_row(p_school_id, 'subjects', p_subject_id) $$;

-- The columns of p_expected that a write of p_values may not go over: those no longer stored as the writer
-- read them, unless what is stored now is the very value being written (another machine made the same
-- change: nothing to ask). Values compare as JSON (2 and 2.0 alike, documents whatever their key order); a
-- column the writer did not read is not in p_expected and is never taken as changed. The one compare of
-- every write against what a screen loaded (update_school_row, update_teacher_fields, save_school_settings).
create or replace function public.tavro_changed_columns(p_stored jsonb, p_expected jsonb, p_values jsonb)
returns text[]
language sql
immutable
set search_path = ''
as $$
  select coalesce(array_agg(e.key order by e.key), '{}')
  from pg_catalog.jsonb_each(coalesce(p_expected, '{}'::jsonb)) e
  where p_stored -> e.key is distinct from e.value
    and not (coalesce(p_values, '{}'::jsonb) ? e.key and p_stored -> e.key is not distinct from p_values -> e.key)
$$;

-- A row of one of the school's tables written field by field against what the writer read (an edit dialog,
-- a toggle), so that what another machine stored meanwhile is neither written over unsaid nor put back:
-- p_values holds only the columns the writer changes, p_expected the values it read of those it must not
-- write over unseen. Under the school's lock the row is read; when a column of p_expected no longer holds
-- what was read (tavro_changed_columns: one stored with the very value written is no conflict), nothing is
-- written and the answer names those columns with the row as stored,
-- {status: 'changed', changed: [column, ...], row}; otherwise the columns of p_values are written,
-- {status: 'updated', row} (the row as stored after the write). A row the school no longer holds answers
-- {status: 'missing'}. A null p_school_id names the row's own school (the writer holds the row, not its
-- school); the school's own row (schools) is the school named by its id; the operator's catalogue of fixed
-- subjects has no school and is written under a lock of its own. The id, the school and the creation time
-- are not written; a column the table does not have is refused (22023).
create or replace function public.update_school_row(
  p_school_id uuid,
  p_table text,
  p_id uuid,
  p_expected json,
  p_values json)
returns json
language plpgsql
security invoker
set search_path = public
as $$
declare
  expected jsonb := coalesce(p_expected::jsonb, '{}'::jsonb);
  vals jsonb := coalesce(p_values::jsonb, '{}'::jsonb);
  stored jsonb;
  changed text[];
  bad text;
  cols text;
  written jsonb;
  school uuid;
begin
  if p_table is null or p_table not in ('schools', 'teachers', 'subjects', 'classes', 'classrooms', 'lessons',
                                        'teacher_absences', 'substitute_assignments', 'subjects_fixed') then
    raise exception 'no field writes to table %', p_table using errcode = '22023';
  end if;
  if jsonb_typeof(expected) <> 'object' or jsonb_typeof(vals) <> 'object' then
    raise exception 'p_expected and p_values must be JSON objects' using errcode = '22023';
  end if;
  select k.key into bad
  from (select jsonb_object_keys(expected) as key union select jsonb_object_keys(vals)) k
  where k.key in ('id', 'school_id', 'created_at')
     or not exists (select 1 from pg_attribute a
                    where a.attrelid = format('public.%I', p_table)::regclass and a.attname = k.key
                      and a.attnum > 0 and not a.attisdropped)
  limit 1;
  if found then
    raise exception 'no field % to write in %', bad, p_table using errcode = '22023';
  end if;

  if p_table = 'subjects_fixed' then
    perform pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtextextended('tavro.subjects_fixed', 0));
    -- Row-level security shows a row for update to the operator only: anyone else finds it missing.
    select to_jsonb(r) into stored from public.subjects_fixed r where r.id = p_id for update;
  elsif p_table = 'schools' then
    -- The school's own row: its id is the school.
    if p_school_id is not null and p_school_id <> p_id then
      return json_build_object('status', 'missing');
    end if;
    -- Only the owner sees the row (row-level security): nobody else takes the school's lock with it.
    if not exists (select 1 from public.schools r where r.id = p_id) then
      return json_build_object('status', 'missing');
    end if;
    school := p_id;
    perform public.tavro_lock_school(school);
    select to_jsonb(r) into stored from public.schools r where r.id = school for update;
  else
    school := p_school_id;
    if school is null then
      execute format('select r.school_id from public.%I r where r.id = $1', p_table) into school using p_id;
      if school is null then
        return json_build_object('status', 'missing');
      end if;
    end if;
    perform public.tavro_lock_school(school);
    execute format('select to_jsonb(r) from public.%I r where r.id = $1 and r.school_id = $2 for update', p_table)
      into stored using p_id, school;
  end if;
  if stored is null then
    return json_build_object('status', 'missing');
  end if;
  changed := public.tavro_changed_columns(stored, expected, vals);
  if cardinality(changed) > 0 then
    return json_build_object('status', 'changed', 'changed', to_json(changed), 'row', stored::json);
  end if;

  select string_agg(format('%1$I = v.%1$I', k), ', ') into cols from jsonb_object_keys(vals) k;
  if cols is null then
    return json_build_object('status', 'updated', 'row', stored::json);
  end if;
  if p_table = 'subjects_fixed' then
    execute format('update public.subjects_fixed t set %1$s from jsonb_populate_record(null::public.subjects_fixed, $1) v '
                   'where t.id = $2 returning to_jsonb(t)', cols)
      into written using vals, p_id;
  elsif p_table = 'schools' then
    -- From the values as sent: a document column (the report styles) keeps its keys in the order written.
    execute format('update public.schools t set %1$s from json_populate_record(null::public.schools, $1) v '
                   'where t.id = $2 returning to_jsonb(t)', cols)
      into written using p_values, school;
  else
    execute format('update public.%1$I t set %2$s from jsonb_populate_record(null::public.%1$I, $1) v '
                   'where t.id = $2 and t.school_id = $3 returning to_jsonb(t)', p_table, cols)
      into written using vals, p_id, school;
  end if;
  if written is null then
    return json_build_object('status', 'missing');
  end if;
  return json_build_object('status', 'updated', 'row', written::json);
end
$$;


-- The lock the writes of one school's covers take, so that two machines covering one period at once, or a
-- cover and the delete of its absence, go one after the other (held to the end of the transaction).
create or replace function public.tavro_lock_school_covers(p_school_id uuid)
returns void
language sql
security invoker
set search_path = ''
as $$ select pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtextextended('tavro.covers:' || p_school_id::text, 0)) $$;

-- A cover that is not cancelled is for one period of one date: its absence's date, or, without an absence, the
-- day it was made. When it is stored (or takes another slot, absence or absent teacher, or leaves
-- "cancelled"), under the school's covers lock:
--   * it keeps what its slot covers now: the slot's lesson, day and period (slot_lesson_id, slot_day_index,
--     slot_period_index), so that it names them after the slot moves or goes;
--   * naming an absence, that absence exists in the school and is confirmed, else 23503
--     (substitute_assignments_absence_confirmed);
--   * no other cover of the school that is not cancelled is for the same period (its slot, or the same
--     lesson, day and period) on the same date in place of the same teacher, else 23505
--     (substitute_assignments_one_per_period). A lesson taught by two teachers who are both absent takes one
--     cover for each; a cover that names no original teacher stands for the whole period.
create or replace function public.tavro_cover_checked()
returns trigger
language plpgsql
security invoker
set search_path = public
as $$
declare
  slot record;
  absence record;
  cover_day date;
  taken uuid;
begin
  if tg_op = 'INSERT' or new.slot_id is distinct from old.slot_id then
    select s.lesson_id, s.day_index, s.period_index into slot
    from public.schedule_slots s where s.id = new.slot_id and s.school_id = new.school_id;
    if found then
      new.slot_lesson_id := slot.lesson_id;
      new.slot_day_index := slot.day_index;
      new.slot_period_index := slot.period_index;
    end if;
  end if;
  if new.status is not distinct from 'cancelled' then
    return new;
  end if;
  if tg_op = 'UPDATE' and old.status is distinct from 'cancelled' and new.slot_id is not distinct from old.slot_id
     and new.absence_id is not distinct from old.absence_id
     and new.original_teacher_id is not distinct from old.original_teacher_id then
    return new;  -- the same cover, confirmed or planned
  end if;
  perform public.tavro_lock_school_covers(new.school_id);
  if new.absence_id is not null then
    select a.absence_date, a.status into absence
    from public.teacher_absences a where a.id = new.absence_id and a.school_id = new.school_id;
    if not found or absence.status is distinct from 'confirmed' then
      raise exception 'the absence of this cover no longer exists or is not confirmed (substitute_assignments_absence_confirmed)'
        using errcode = '23503',
              hint = 'Read the absences again; a cover is made for a confirmed absence only.';
    end if;
    cover_day := absence.absence_date;
  else
    cover_day := new.created_at::date;
  end if;
  select c.id into taken
  from public.substitute_assignments c
  left join public.teacher_absences a on a.id = c.absence_id and a.school_id = c.school_id
  where c.school_id = new.school_id and c.id <> new.id and c.status is distinct from 'cancelled'
    and coalesce(a.absence_date, c.created_at::date) = cover_day
    and (c.slot_id = new.slot_id
         or (c.slot_lesson_id = new.slot_lesson_id and c.slot_day_index = new.slot_day_index
             and c.slot_period_index = new.slot_period_index))
    and (c.original_teacher_id is null or new.original_teacher_id is null
         or c.original_teacher_id = new.original_teacher_id)
  limit 1;
  if taken is not null then
    raise exception 'the period already has a cover on % (substitute_assignments_one_per_period)', cover_day
      using errcode = '23505', detail = format('cover %s', taken),
            hint = 'Read the covers again; cancel the other cover first to give the period another substitute.';
  end if;
  return new;
end
$$;

create or replace trigger substitute_assignments_one_cover
  before insert or update of status, slot_id, absence_id, original_teacher_id on public.substitute_assignments
  for each row execute function public.tavro_cover_checked();

-- A swap keeps what it exchanged as each slot stood when it was recorded (or given another slot): the slot's
-- lesson, day and period, so that it names them after a saved timetable has replaced the slots. Only the
-- database writes them: a slot that is not the school's leaves them empty, and a write of them alone changes
-- nothing.
create or replace function public.tavro_swap_keeps_slots()
returns trigger
language plpgsql
security invoker
set search_path = public
as $$
begin
  -- A slot it does not find leaves its three columns empty.
  if tg_op = 'INSERT' or new.first_slot_id is distinct from old.first_slot_id then
    select s.lesson_id, s.day_index, s.period_index
      into new.first_slot_lesson_id, new.first_slot_day_index, new.first_slot_period_index
    from public.schedule_slots s where s.id = new.first_slot_id and s.school_id = new.school_id;
  else
    select old.first_slot_lesson_id, old.first_slot_day_index, old.first_slot_period_index
      into new.first_slot_lesson_id, new.first_slot_day_index, new.first_slot_period_index;
  end if;
  if tg_op = 'INSERT' or new.second_slot_id is distinct from old.second_slot_id then
    select s.lesson_id, s.day_index, s.period_index
      into new.second_slot_lesson_id, new.second_slot_day_index, new.second_slot_period_index
    from public.schedule_slots s where s.id = new.second_slot_id and s.school_id = new.school_id;
  else
    select old.second_slot_lesson_id, old.second_slot_day_index, old.second_slot_period_index
      into new.second_slot_lesson_id, new.second_slot_day_index, new.second_slot_period_index;
  end if;
  return new;
end
$$;

create or replace trigger lesson_swaps_keep_slots
  before insert or update on public.lesson_swaps
  for each row execute function public.tavro_swap_keeps_slots();

-- Deleting a teacher's absence: in one transaction, cancels the cover recorded for it (its assignments that
-- are not cancelled yet) and deletes the absence, so that no assignment keeps its substitute busy or its slot
-- covered for an absence that is gone. An absence that is not the caller's, or no longer exists, changes
-- nothing. Answers the number of assignments cancelled, or null when there was no such absence to delete
-- (so that a delete that found nothing is not taken for one that cancelled no cover).
create or replace function public.delete_teacher_absence(p_absence_id uuid)
returns integer
language plpgsql
security invoker
set search_path = public
as $$
declare
  school uuid;
  cancelled integer;
begin
  select a.school_id into school from public.teacher_absences a where a.id = p_absence_id;
  if not found then
    return null;
  end if;
  perform public.tavro_require_school_owner(school);
  -- After any cover of the school being written meanwhile: one stored for this absence is cancelled below.
  perform public.tavro_lock_school_covers(school);
  update public.substitute_assignments s
  set status = 'cancelled', updated_at = now()
  where s.school_id = school and s.absence_id = p_absence_id and s.status is distinct from 'cancelled';
  get diagnostics cancelled = row_count;
  delete from public.teacher_absences a where a.id = p_absence_id and a.school_id = school;
  return cancelled;
end
$$;
revoke all on function public.delete_teacher_absence(uuid) from public, anon;
grant execute on function public.delete_teacher_absence(uuid) to authenticated;

-- A new teacher and, under schedule version 2 or 3, the active version's override holding its unavailable
-- periods, in one transaction: both rows are stored or neither. p_row is the teacher's row (its keys name
-- columns of teachers); the school comes from the argument. Answers the stored teacher row.
create or replace function public.insert_teacher(
  p_school_id uuid,
  p_row json)
returns json
language plpgsql
security invoker
set search_path = public
as $$
declare
  row_json json;
  cols text;
  stored json;
  active int;
begin
  perform public.tavro_require_school_owner(p_school_id);
  if p_row is null or json_typeof(p_row) <> 'object' then
    raise exception 'p_row must be a JSON object' using errcode = '22023';
  end if;
  -- The school is the argument's, whatever the row says. A row holding \u0000 in a text, a column's or one
  -- inside a document, is refused (22P05, "unsupported Unicode escape sequence") as the REST insert refuses
  -- it: stored text holds no NUL.
  row_json := p_row;
  select string_agg(quote_ident(a.attname), ', ') into cols
  from pg_attribute a
  where a.attrelid = 'public.teachers'::regclass and a.attnum > 0 and not a.attisdropped
    and a.attname not in ('id', 'created_at', 'school_id')
    and a.attname in (select json_object_keys(row_json));
  execute format('insert into public.teachers as t (school_id%1$s) select $2%1$s '
                 'from json_populate_record(null::public.teachers, $1) '
                 'returning row_to_json(t.*)', coalesce(', ' || cols, ''))
    into stored using row_json, p_school_id;

  select s.active_schedule_version into active from public.schools s where s.id = p_school_id;
  if active in (2, 3) and coalesce((stored -> 'unavailable_slots')::jsonb, '{}'::jsonb) <> '{}'::jsonb then
    insert into public.teacher_schedule_overrides (school_id, teacher_id, schedule_version, unavailable_slots,
                                                   is_timetable_locked)
    values (p_school_id, (stored ->> 'id')::uuid, active, stored -> 'unavailable_slots',
            coalesce((stored ->> 'is_timetable_locked')::boolean, false))
    on conflict (school_id, teacher_id, schedule_version) do update
      set unavailable_slots = excluded.unavailable_slots, is_timetable_locked = excluded.is_timetable_locked;
  end if;
  return stored;
end
$$;
revoke all on function public.insert_teacher(uuid, json) from public, anon;
grant execute on function public.insert_teacher(uuid, json) to authenticated;

-- A teacher's periods made unavailable (or freed) from an open editor, with the lessons that stood on them:
-- in one transaction the teacher's unavailable slots of the version (version 1 on the teachers row, 2 and 3
-- in its override, whose lock a new override leaves off) become p_unavailable_slots and the version's rows of
-- each (lesson_id, day_index, period_index) of p_cells are deleted, so that the closed period and the lessons
-- taken off it are stored together or not at all. Against the revision the editor holds (p_expected_revision
-- as in delete_schedule_cells), also without cells: the editor chose the cells from the timetable it holds.
-- A teacher that is not the school's is refused with 23503. Answers {rows_deleted, revision}.
drop function if exists public.set_teacher_unavailable_slots(uuid, int, uuid, json, json, bigint);
create or replace function public.set_teacher_unavailable_slots(
  p_school_id uuid,
  p_schedule_version int,
  p_teacher_id uuid,
  p_unavailable_slots json,
  p_cells json,
  p_expected_revision bigint,
  p_expected_unavailable_slots json default null)
returns json
language plpgsql
security invoker
set search_path = public
as $$
declare
  cells_json json := coalesce(p_cells, '[]'::json);
  stored jsonb;
begin
  perform public.tavro_lock_school(p_school_id);
  perform public.tavro_require_version(p_schedule_version);
  perform public.tavro_require_schedule_revision(p_school_id, p_schedule_version, p_expected_revision);
  perform public.tavro_require_json_array(cells_json, 'p_cells');
  if p_unavailable_slots is null or json_typeof(p_unavailable_slots) <> 'object' then
    raise exception 'p_unavailable_slots must be a JSON object' using errcode = '22023';
  end if;
  if not exists (select 1 from public.teachers t where t.id = p_teacher_id and t.school_id = p_school_id) then
    raise exception 'no teacher % in school %', p_teacher_id, p_school_id using errcode = '23503';
  end if;
  if p_expected_unavailable_slots is not null then
    stored := case when p_schedule_version = 1
                   then (select t.unavailable_slots::jsonb from public.teachers t
                         where t.id = p_teacher_id and t.school_id = p_school_id for update)
                   else (select o.unavailable_slots::jsonb from public.teacher_schedule_overrides o
                         where o.school_id = p_school_id and o.teacher_id = p_teacher_id
                           and o.schedule_version = p_schedule_version for update) end;
    if coalesce(nullif(stored, 'null'::jsonb), '{}'::jsonb) is distinct from p_expected_unavailable_slots::jsonb then
      raise exception 'the unavailable periods of teacher % were changed by another write since they were read',
        p_teacher_id using errcode = 'PT412';
    end if;
  end if;
  if p_schedule_version = 1 then
    update public.teachers t set unavailable_slots = p_unavailable_slots
    where t.id = p_teacher_id and t.school_id = p_school_id;
  else
    insert into public.teacher_schedule_overrides as o
      (school_id, teacher_id, schedule_version, unavailable_slots, is_timetable_locked)
    values (p_school_id, p_teacher_id, p_schedule_version, p_unavailable_slots, false)
    on conflict (school_id, teacher_id, schedule_version) do update set unavailable_slots = excluded.unavailable_slots;
  end if;
  -- The cells go as every deletion of single periods goes (the teacher's row moves no revision).
  return public.delete_schedule_cells(p_school_id, p_schedule_version, cells_json, p_expected_revision);
end
$$;
revoke all on function public.set_teacher_unavailable_slots(uuid, int, uuid, json, json, bigint, json) from public, anon;
grant execute on function public.set_teacher_unavailable_slots(uuid, int, uuid, json, json, bigint, json) to authenticated;

-- A teacher's fields written against what the writer read, as update_school_row writes a row, with the
-- availability of the schedule version: under version 2 or 3 the unavailable periods and the timetable
-- lock are the version's override (none: no periods, unlocked), the other fields the teachers row. The
-- answer is update_school_row's, its row holding the version's availability.
create or replace function public.update_teacher_fields(
  p_school_id uuid,
  p_teacher_id uuid,
  p_schedule_version int,
  p_expected json,
  p_values json)
returns json
language plpgsql
security invoker
set search_path = public
as $$
declare
  version_keys text[] := array['unavailable_slots', 'is_timetable_locked'];
  expected jsonb := coalesce(p_expected::jsonb, '{}'::jsonb);
  vals jsonb := coalesce(p_values::jsonb, '{}'::jsonb);
  own jsonb;
  stored jsonb;
  changed text[];
  answer json;
begin
  perform public.tavro_require_version(p_schedule_version);
  if p_schedule_version = 1 then
    return public.update_school_row(p_school_id, 'teachers', p_teacher_id, p_expected, p_values);
  end if;
  if jsonb_typeof(expected) <> 'object' or jsonb_typeof(vals) <> 'object' then
    raise exception 'p_expected and p_values must be JSON objects' using errcode = '22023';
  end if;
  -- Under the school's lock, the row and the version's override read together and compared as one row.
  perform public.tavro_lock_school(p_school_id);
  select to_jsonb(t) into stored from public.teachers t
  where t.id = p_teacher_id and t.school_id = p_school_id for update;
  if stored is null then
    return json_build_object('status', 'missing');
  end if;
  select jsonb_build_object('unavailable_slots', coalesce(nullif(o.unavailable_slots::jsonb, 'null'::jsonb), '{}'::jsonb),
                            'is_timetable_locked', coalesce(o.is_timetable_locked, false))
    into own
  from public.teacher_schedule_overrides o
  where o.school_id = p_school_id and o.teacher_id = p_teacher_id and o.schedule_version = p_schedule_version
  for update;
  own := coalesce(own, '{"unavailable_slots": {}, "is_timetable_locked": false}'::jsonb);
  changed := public.tavro_changed_columns(stored || own, expected, vals);
  if cardinality(changed) > 0 then
    return json_build_object('status', 'changed', 'changed', to_json(changed), 'row', (stored || own)::json);
  end if;

  answer := public.update_school_row(p_school_id, 'teachers', p_teacher_id, '{}', (vals - version_keys)::json);
  if vals ?| version_keys then
    own := own || (vals - (select coalesce(array_agg(k), '{}') from jsonb_object_keys(vals) k
                           where not (k = any (version_keys))));
    insert into public.teacher_schedule_overrides as o
      (school_id, teacher_id, schedule_version, unavailable_slots, is_timetable_locked)
    values (p_school_id, p_teacher_id, p_schedule_version, (own -> 'unavailable_slots')::json,
            coalesce((own ->> 'is_timetable_locked')::boolean, false))
    on conflict (school_id, teacher_id, schedule_version) do update
      set unavailable_slots = excluded.unavailable_slots, is_timetable_locked = excluded.is_timetable_locked;
  end if;
  return json_build_object('status', 'updated', 'row', ((answer -> 'row')::jsonb || own)::json);
end
$$;

-- ===== Deletes of a plan's lessons, and the restore's question and the aSc import's resends =====

-- Deleting one lesson of the study plan with its slots, in one transaction that takes the school's lock
-- first, as every other writer of the school's timetable does: a plain delete of the lesson row locked the
-- lesson, then its slots (the cascade) and the timetable's revision, the opposite order to a generated save
-- or a study-plan delete under way, and the database refused one of the two as a deadlock. Answers 1 when
-- the lesson was one of the school's and is gone, 0 when the school holds no such lesson (nothing changes).
create or replace function public.delete_lesson(p_school_id uuid, p_lesson_id uuid)
returns integer
language plpgsql
security invoker
set search_path = public
as $$
declare
  deleted integer;
begin
  perform public.tavro_lock_school(p_school_id);
  delete from public.schedule_slots where school_id = p_school_id and lesson_id = p_lesson_id;
  delete from public.lessons where id = p_lesson_id and school_id = p_school_id;
  get diagnostics deleted = row_count;
  return deleted;
end
$$;
revoke all on function public.delete_lesson(uuid, uuid) from public, anon;
grant execute on function public.delete_lesson(uuid, uuid) to authenticated;

-- A lesson's slots in one version deleted under the school's lock, for the same reason: a plain delete of
-- several slots locked them, then the revision, while a generated save holding the revision waited for them.
-- Answers the number of slots deleted.
create or replace function public.delete_lesson_slots(p_school_id uuid, p_schedule_version int, p_lesson_id uuid)
returns integer
language plpgsql
security invoker
set search_path = public
as $$
declare
  deleted integer;
begin
  perform public.tavro_lock_school(p_school_id);
  perform public.tavro_require_version(p_schedule_version);
  delete from public.schedule_slots
  where school_id = p_school_id and schedule_version = p_schedule_version and lesson_id = p_lesson_id;
  get diagnostics deleted = row_count;
  return deleted;
end
$$;
revoke all on function public.delete_lesson_slots(uuid, int, uuid) from public, anon;
grant execute on function public.delete_lesson_slots(uuid, int, uuid) to authenticated;

-- The school's aSc import secret (school_import_secrets), made at the first call and the same ever after.
-- Only the school's owner gets it (42501 otherwise).
create or replace function public.asc_import_secret(p_school_id uuid)
returns text
language plpgsql
security invoker
set search_path = public
as $$
declare
  found text;
begin
  perform public.tavro_require_school_owner(p_school_id);
  insert into public.school_import_secrets (school_id) values (p_school_id) on conflict (school_id) do nothing;
  select k.secret into found from public.school_import_secrets k where k.school_id = p_school_id;
  return found;
end
$$;
revoke all on function public.asc_import_secret(uuid) from public, anon;
grant execute on function public.asc_import_secret(uuid) to authenticated;

-- Writes sent once however often their request is sent. A write that is not an upsert by id (a restore, an
-- undo's rows, a copy of a version, a generated timetable) is sent under an id made when the user asked for
-- it; its first answer is kept (answered_writes), and the same id sent again, after an answer that never
-- came, is answered with it instead of running twice. A call refused keeps nothing: sent again, it runs (and
-- is refused) again. Security definer: the table is the functions' alone.
create or replace function public.tavro_answer_of_write(p_school_id uuid, p_write_id uuid)
returns json
language plpgsql
security definer
set search_path = ''
as $$
begin
  perform public.tavro_require_school_owner(p_school_id);
  return (select w.answer from public.answered_writes w where w.school_id = p_school_id and w.write_id = p_write_id);
end;
$$;
revoke all on function public.tavro_answer_of_write(uuid, uuid) from public, anon;
grant execute on function public.tavro_answer_of_write(uuid, uuid) to authenticated;

create or replace function public.tavro_keep_answer_of_write(p_school_id uuid, p_write_id uuid, p_answer json)
returns void
language plpgsql
security definer
set search_path = ''
as $$
begin
  perform public.tavro_require_school_owner(p_school_id);
  delete from public.answered_writes w where w.school_id = p_school_id and w.written_at < now() - interval '1 day';
  insert into public.answered_writes (school_id, write_id, answer)
  values (p_school_id, p_write_id, coalesce(p_answer, 'null'::json))
  on conflict (school_id, write_id) do nothing;
end;
$$;
revoke all on function public.tavro_keep_answer_of_write(uuid, uuid, json) from public, anon;
grant execute on function public.tavro_keep_answer_of_write(uuid, uuid, json) to authenticated;

-- Runs p_function, one of the writes below, with p_args (its arguments by name, as the function names them:
-- {"p_school_id": …, …}) under p_write_id, or answers what that id's first run answered. The school's lock is
-- taken first, so a send again waits for a first one still running and then finds its answer. Each of those
-- writes is called so through its own overload (p_write_id, p_args), whatever its other arguments.
create or replace function public.tavro_run_write_once(p_write_id uuid, p_function text, p_args json)
returns json
language plpgsql
security invoker
set search_path = public
as $$
declare
  school uuid;
  answer json;
  named text;
begin
  if p_function is null or p_function not in ('restore_schedule_snapshot', 'insert_schedule_rows',
                                              'copy_schedule_version', 'save_generated_schedule') then
    raise exception 'not a write sent once: %', p_function using errcode = '22023';
  end if;
  if p_write_id is null or coalesce(json_typeof(p_args), '') <> 'object' or p_args ->> 'p_school_id' is null
     or (p_args::jsonb) ? 'p_write_id' then
    raise exception 'a write sent once needs its id, its arguments and its school' using errcode = '22023';
  end if;
  school := (p_args ->> 'p_school_id')::uuid;
  perform public.tavro_lock_school(school);
  answer := public.tavro_answer_of_write(school, p_write_id);
  if answer is not null then
    return answer;
  end if;
  -- Each argument by its name, its value a literal of the parameter's own type.
  select string_agg(format('%I => %L', a.key,
                           case json_typeof(a.value)
                             when 'null' then null
                             when 'string' then a.value #>> '{}'
                             else a.value::text
                           end), ', ')
    into named
  from json_each(p_args) a;
  execute format('select public.%I(%s)', p_function, named) into answer;
  perform public.tavro_keep_answer_of_write(school, p_write_id, answer);
  return answer;
end;
$$;
revoke all on function public.tavro_run_write_once(uuid, text, json) from public, anon;
grant execute on function public.tavro_run_write_once(uuid, text, json) to authenticated;

do $$
declare
  f text;
begin
  foreach f in array array['restore_schedule_snapshot', 'insert_schedule_rows', 'copy_schedule_version',
                           'save_generated_schedule']
  loop
    execute format($f$
      create or replace function public.%1$I(p_write_id uuid, p_args json)
      returns json
      language plpgsql
      security invoker
      set search_path = public
      as $body$
      begin
        return public.tavro_run_write_once(p_write_id, %1$L, p_args);
      end;
      $body$;
      revoke all on function public.%1$I(uuid, json) from public, anon;
      grant execute on function public.%1$I(uuid, json) to authenticated;$f$, f);
  end loop;
end
$$;

-- Who may call what; keep this block last. New functions start closed (schema.sql sets the default
-- privileges): a function the application calls is granted to `authenticated` next to its definition or in
-- the list below. Here, for every function of the schema whatever its section: no EXECUTE for PUBLIC or
-- `anon` (every call needs a signed-in account); the RPCs of the application and the helpers they and the
-- table rules call for `authenticated`; the trigger functions and the checks behind them for nobody, since
-- a trigger runs without the caller's EXECUTE. Grants go by name, so that they follow a function whose
-- arguments change.
revoke execute on all functions in schema public from public, anon;
do $$
declare
  f regprocedure;
begin
  for f in
    select p.oid::regprocedure
    from pg_proc p join pg_namespace n on n.oid = p.pronamespace
    where n.nspname = 'public' and p.proname = any (array[
      -- RPCs
      'replace_schedule_slots', 'save_generated_schedule', 'save_plan_lessons', 'save_school_settings',
      'delete_schedule_cells', 'set_schedule_cell_lock', 'insert_schedule_rows', 'copy_schedule_version', 'restore_schedule_snapshot', 'set_display_orders',
      'delete_study_plan', 'update_lessons_periods', 'delete_teacher', 'delete_classroom', 'delete_subject',
      'delete_teacher_absence', 'insert_teacher', 'update_school_row', 'update_teacher_fields',
      -- helpers they call, and those of the teachers' phone index and PIN hash and the settings check
      'tavro_require_school_owner', 'tavro_lock_school', 'tavro_lock_school_covers', 'tavro_changed_columns', 'tavro_require_version', 'tavro_require_json_array', 'tavro_version_work_days',
      'tavro_schedule_revision', 'tavro_require_schedule_revision', 'tavro_bump_schedule_revision',
      'tavro_note_schedule_save', 'tavro_save_school_settings',
      'tavro_version_periods', 'tavro_version_week',
      'tavro_delete_school_row', 'tavro_write_slot_pairs',
      'tavro_lesson_slot_removals', 'tavro_slot_bookings', 'tavro_lesson_fields', 'tavro_removals_agreed', 'tavro_lesson_names',
      'tavro_normalize_phone', 'tavro_teacher_pin_hash', 'tavro_versions_config_valid', 'tavro_day_names_valid',
      'tavro_versions_config_days_valid', 'tavro_affected_periods_valid'])
  loop
    execute format('grant execute on function %s to authenticated', f);
  end loop;
  for f in
    select p.oid::regprocedure
    from pg_proc p join pg_namespace n on n.oid = p.pronamespace
    where n.nspname = 'public' and (p.prorettype = 'trigger'::regtype or p.proname = any (array[
      'tavro_refuse_foreign_reference', 'tavro_require_same_school', 'tavro_refuse_other_school',
      'tavro_added_ids']))
  loop
    execute format('revoke execute on function %s from authenticated', f);
  end loop;
end
$$;
