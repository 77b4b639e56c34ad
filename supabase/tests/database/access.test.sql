-- Row and object access for two users, through the queries the app sends.
begin;
create extension if not exists pgtap with schema extensions;
select plan(25);

-- Two accounts, made the way the auth service makes them.
insert into auth.users (id, email) values
    ('a0000000-0000-4000-8000-00000000000a', 'ann@example.com'),
    ('b0000000-0000-4000-8000-00000000000b', 'bob@example.com');

select results_eq(
    $$select id from public.profiles order by id$$,
    $$values ('a0000000-0000-4000-8000-00000000000a'::uuid),
             ('b0000000-0000-4000-8000-00000000000b'::uuid)$$,
    'a new account gets its profile row');

-- Their libraries, written as the migration owner.
update public.profiles set all_label = ' Inbox', all_color = '#FF8800'
where id = 'a0000000-0000-4000-8000-00000000000a';

insert into public.projects (id, owner_id, parent_id, title, color, emoji, image_url, position)
values
    ('a1000000-0000-4000-8000-000000000001', 'a0000000-0000-4000-8000-00000000000a', null,
     'Work', '#112233', null, null, 2),
    ('a1000000-0000-4000-8000-000000000002', 'a0000000-0000-4000-8000-00000000000a',
     'a1000000-0000-4000-8000-000000000001', 'Clients', null, '📁', 'https://img.example/c.png', 0),
    ('a1000000-0000-4000-8000-000000000003', 'a0000000-0000-4000-8000-00000000000a', null,
     'Home', null, null, null, 1),
    ('b1000000-0000-4000-8000-000000000001', 'b0000000-0000-4000-8000-00000000000b', null,
     'Bob''s', null, null, null, 0);

insert into public.items (id, user_id, kind, storage_path, mime_type, title, status) values
    ('a2000000-0000-4000-8000-000000000001', 'a0000000-0000-4000-8000-00000000000a', 'image',
     'a0000000-0000-4000-8000-00000000000a/one.png', 'image/png', 'one.png', 'enriched'),
    ('b2000000-0000-4000-8000-000000000001', 'b0000000-0000-4000-8000-00000000000b', 'video',
     'b0000000-0000-4000-8000-00000000000b/two.mov', 'video/quicktime', 'two.mov', 'enriched');

insert into public.project_items (project_id, item_id, added_by) values
    ('a1000000-0000-4000-8000-000000000002', 'a2000000-0000-4000-8000-000000000001',
     'a0000000-0000-4000-8000-00000000000a'),
    ('b1000000-0000-4000-8000-000000000001', 'b2000000-0000-4000-8000-000000000001',
     'b0000000-0000-4000-8000-00000000000b');

insert into storage.objects (bucket_id, name, owner) values
    ('uploads', 'a0000000-0000-4000-8000-00000000000a/one.png',
     'a0000000-0000-4000-8000-00000000000a'),
    ('uploads', 'b0000000-0000-4000-8000-00000000000b/two.mov',
     'b0000000-0000-4000-8000-00000000000b');

-- A request with the user's JWT: the API role and the claims, for the rest of the transaction.
create function pg_temp.sign_in_as(p_user uuid) returns void language sql as $$
    select set_config('request.jwt.claims',
                      json_build_object('sub', p_user, 'role', 'authenticated')::text, true),
           set_config('role', 'authenticated', true);
$$;

-- An insert of one JSON object, made the way the API makes it from the app's request body.
create function pg_temp.insert_item(p_record json) returns void language sql as $$
    insert into public.items (id, user_id, kind, storage_path, mime_type, title, status)
    select id, user_id, kind, storage_path, mime_type, title, status
    from json_populate_record(null::public.items, p_record);
$$;

create function pg_temp.insert_filing(p_record json) returns void language sql as $$
    insert into public.project_items (project_id, item_id, added_by)
    select project_id, item_id, added_by
    from json_populate_record(null::public.project_items, p_record);
$$;

---------------------------------------------------------------------------------------------------
select pg_temp.sign_in_as('a0000000-0000-4000-8000-00000000000a');

select results_eq(
    $$select id, title, color, emoji, image_url, parent_id, owner_id, position
      from public.projects order by position asc nulls last$$,
    $$values
        ('a1000000-0000-4000-8000-000000000002'::uuid, 'Clients'::text, null::text, '📁'::text,
         'https://img.example/c.png'::text, 'a1000000-0000-4000-8000-000000000001'::uuid,
         'a0000000-0000-4000-8000-00000000000a'::uuid, 0::bigint),
        ('a1000000-0000-4000-8000-000000000003', 'Home', null, null, null, null,
         'a0000000-0000-4000-8000-00000000000a', 1),
        ('a1000000-0000-4000-8000-000000000001', 'Work', '#112233', null, null, null,
         'a0000000-0000-4000-8000-00000000000a', 2)$$,
    'the projects read gives only the user''s rows, in position order');

select results_eq(
    $$select all_label, all_color, all_emoji, all_image_url from public.profiles
      where id = 'a0000000-0000-4000-8000-00000000000a' limit 1$$,
    $$values (' Inbox'::text, '#FF8800'::text, null::text, null::text)$$,
    'the profile read gives the All bubble''s columns');

select is_empty(
    $$select all_label from public.profiles where id = 'b0000000-0000-4000-8000-00000000000b'$$,
    'another user''s profile is not readable');

select results_eq($$select id from public.items$$,
                  $$values ('a2000000-0000-4000-8000-000000000001'::uuid)$$,
                  'only the user''s items are readable');

select results_eq($$select project_id from public.project_items$$,
                  $$values ('a1000000-0000-4000-8000-000000000002'::uuid)$$,
                  'only the user''s filings are readable');

select results_eq($$select name from storage.objects$$,
                  $$values ('a0000000-0000-4000-8000-00000000000a/one.png'::text)$$,
                  'only the objects in the user''s folder are readable');

-- The app's upload: the object, the items row, the filing.
select lives_ok(
    $$insert into storage.objects (bucket_id, name, owner) values
        ('uploads', 'a0000000-0000-4000-8000-00000000000a/3f1c2d4e-5b6a-4c7d-8e9f-0a1b2c3d4e5f.png',
         'a0000000-0000-4000-8000-00000000000a')$$,
    'a user uploads into their own folder');

select lives_ok(
    $$select pg_temp.insert_item('{"id":"a2000000-0000-4000-8000-000000000002",
        "user_id":"a0000000-0000-4000-8000-00000000000a","kind":"image",
        "storage_path":"a0000000-0000-4000-8000-00000000000a/3f1c2d4e-5b6a-4c7d-8e9f-0a1b2c3d4e5f.png",
        "mime_type":"image/png","title":"image.png","status":"enriched"}')$$,
    'the app''s items insert is accepted');

select lives_ok(
    $$select pg_temp.insert_filing('{"project_id":"a1000000-0000-4000-8000-000000000002",
        "item_id":"a2000000-0000-4000-8000-000000000002",
        "added_by":"a0000000-0000-4000-8000-00000000000a"}')$$,
    'the app''s project_items insert is accepted');

-- What the user must not do.
select throws_ok(
    $$insert into storage.objects (bucket_id, name) values
        ('uploads', 'b0000000-0000-4000-8000-00000000000b/mine-now.png')$$,
    '42501', null, 'an upload into another user''s folder is refused');

select throws_ok(
    $$insert into storage.objects (bucket_id, name) values ('uploads', 'loose.png')$$,
    '42501', null, 'an upload outside any folder is refused');

select throws_ok(
    $$select pg_temp.insert_item('{"id":"a2000000-0000-4000-8000-000000000003",
        "user_id":"b0000000-0000-4000-8000-00000000000b","kind":"image",
        "storage_path":"b0000000-0000-4000-8000-00000000000b/x.png",
        "mime_type":"image/png","title":"x.png","status":"enriched"}')$$,
    '42501', 'new row violates row-level security policy for table "items"',
    'an item insert with another user''s id is refused');

select throws_ok(
    $$select pg_temp.insert_item('{"id":"a2000000-0000-4000-8000-000000000004",
        "user_id":"a0000000-0000-4000-8000-00000000000a","kind":"video",
        "storage_path":"b0000000-0000-4000-8000-00000000000b/two.mov",
        "mime_type":"video/quicktime","title":"two.mov","status":"enriched"}')$$,
    '23514', null, 'an item cannot point at an object in another user''s folder');

select throws_ok(
    $$select pg_temp.insert_filing('{"project_id":"b1000000-0000-4000-8000-000000000001",
        "item_id":"a2000000-0000-4000-8000-000000000001",
        "added_by":"a0000000-0000-4000-8000-00000000000a"}')$$,
    '42501', null, 'an item cannot be filed into another user''s project');

select throws_ok(
    $$select pg_temp.insert_filing('{"project_id":"a1000000-0000-4000-8000-000000000003",
        "item_id":"b2000000-0000-4000-8000-000000000001",
        "added_by":"a0000000-0000-4000-8000-00000000000a"}')$$,
    '42501', null, 'another user''s item cannot be filed');

select throws_ok(
    $$insert into public.projects (title, owner_id)
      values ('Squat', 'b0000000-0000-4000-8000-00000000000b')$$,
    '42501', null, 'a project cannot be made for another user');

select throws_ok(
    $$insert into public.projects (title, parent_id)
      values ('Graft', 'b1000000-0000-4000-8000-000000000001')$$,
    '23503', null, 'a project cannot hang under another user''s project');

update public.projects set title = 'Taken' where id = 'b1000000-0000-4000-8000-000000000001';
delete from public.items where id = 'b2000000-0000-4000-8000-000000000001';

---------------------------------------------------------------------------------------------------
select pg_temp.sign_in_as('b0000000-0000-4000-8000-00000000000b');

select results_eq(
    $$select id, title from public.projects order by position asc nulls last$$,
    $$values ('b1000000-0000-4000-8000-000000000001'::uuid, 'Bob''s'::text)$$,
    'the other user sees only their project, unchanged by the first');

select results_eq(
    $$select id from public.items$$,
    $$values ('b2000000-0000-4000-8000-000000000001'::uuid)$$,
    'the other user''s item survived the first user''s delete');

select results_eq(
    $$select name from storage.objects$$,
    $$values ('b0000000-0000-4000-8000-00000000000b/two.mov'::text)$$,
    'the other user sees only the object in their folder');

---------------------------------------------------------------------------------------------------
-- Signed out: the publishable key alone reaches nothing.
reset role;
set local "request.jwt.claims" to '{"role":"anon"}';
set local role anon;

select throws_ok($$select id from public.projects$$, '42501', null,
                 'signed out, the projects are not readable');
select throws_ok($$select id from public.items$$, '42501', null,
                 'signed out, the items are not readable');
select is_empty($$select name from storage.objects$$, 'signed out, no object is readable');
select throws_ok(
    $$select public.save_item(p_url => 'https://example.com', p_canonical_url => 'https://example.com',
                              p_platform => 'web', p_text => '')$$,
    '42501', null, 'signed out, links cannot be saved');

select * from finish();
rollback;
