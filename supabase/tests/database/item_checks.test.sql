-- What an item may point at: http(s) links, objects in the owner's folder.
begin;
create extension if not exists pgtap with schema extensions;
select plan(14);

insert into auth.users (id, email) values
    ('a0000000-0000-4000-8000-00000000000a', 'ann@example.com'),
    ('b0000000-0000-4000-8000-00000000000b', 'bob@example.com');

-- Items of ann's, written as the migration owner.
create function pg_temp.insert_link(p_url text, p_canonical_url text) returns void
language sql as $$
    insert into public.items (user_id, kind, url, canonical_url)
    values ('a0000000-0000-4000-8000-00000000000a', 'link', p_url, p_canonical_url);
$$;

create function pg_temp.insert_object(p_path text) returns void language sql as $$
    insert into public.items (user_id, kind, storage_path, mime_type)
    values ('a0000000-0000-4000-8000-00000000000a', 'image', p_path, 'image/png');
$$;

select lives_ok($$select pg_temp.insert_link('https://example.com/', 'HTTPS://Example.com')$$,
                'a link with a host is accepted, in any letter case');
select lives_ok($$select pg_temp.insert_link('https://[::1]:8080/a?b=c#d', null)$$,
                'a link to an address with port, query and fragment is accepted');
select lives_ok($$select pg_temp.insert_link('http://example.com?q=1', null)$$,
                'a plain http link whose query follows the host is accepted');

select throws_ok($$select pg_temp.insert_link('javascript:alert(1)', null)$$, '23514',
                 'new row for relation "items" violates check constraint "items_url_is_web_link"',
                 'a script address is refused as the link');
select throws_ok($$select pg_temp.insert_link('https:example.com', null)$$, '23514',
                 'new row for relation "items" violates check constraint "items_url_is_web_link"',
                 'a link without a host is refused');
select throws_ok($$select pg_temp.insert_link('https://exa mple.com/', null)$$, '23514',
                 'new row for relation "items" violates check constraint "items_url_is_web_link"',
                 'a host with a space is refused');
select throws_ok(
    $$select pg_temp.insert_link('https://example.com/', 'file:///etc/passwd')$$, '23514',
    'new row for relation "items" violates check constraint "items_canonical_url_is_web_link"',
    'a file address is refused as the canonical form');

select lives_ok(
    $$select pg_temp.insert_object('a0000000-0000-4000-8000-00000000000a/3f1c2d4e.png')$$,
    'an object in the owner''s folder is accepted');
select throws_ok(
    $$select pg_temp.insert_object('a0000000-0000-4000-8000-00000000000a/../b0000000-0000-4000-8000-00000000000b/x.png')$$,
    '23514',
    'new row for relation "items" violates check constraint "items_storage_path_in_owner_folder"',
    'a path that climbs out of the owner''s folder is refused');
select throws_ok(
    $$select pg_temp.insert_object('a0000000-0000-4000-8000-00000000000a/..')$$, '23514', null,
    'a path ending in ".." is refused');
select throws_ok($$select pg_temp.insert_object('a0000000-0000-4000-8000-00000000000a/')$$,
                 '23514', null, 'the folder itself is not an object');
select throws_ok($$select pg_temp.insert_object('x.png')$$, '23514', null,
                 'an object outside any folder is refused');

-- The save procedures let through any "http:" text; the check still holds.
create function pg_temp.sign_in_as(p_user uuid) returns void language sql as $$
    select set_config('request.jwt.claims',
                      json_build_object('sub', p_user, 'role', 'authenticated')::text, true),
           set_config('role', 'authenticated', true);
$$;
select pg_temp.sign_in_as('a0000000-0000-4000-8000-00000000000a');
select throws_ok(
    $$select public.save_item(p_url => 'http:no-host', p_canonical_url => '',
                              p_platform => 'web', p_text => '')$$,
    '23514', null, 'save_item cannot store a link without a host');
select lives_ok(
    $$select public.save_item(p_url => 'https://www.example.com/watch?v=1',
                              p_canonical_url => 'https://example.com/watch?v=1',
                              p_platform => 'web', p_text => '')$$,
    'save_item stores a web link as before');

select * from finish();
rollback;
