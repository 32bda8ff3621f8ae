function [dir_name, cleanup] = rc_tempdir()
  % [dir_name, cleanup] = rc_tempdir(): a new empty directory that is
  % removed with everything in it when cleanup goes out of scope.
  dir_name = tempname(tempdir(), 'reelcast-');
  [ok, msg] = mkdir(dir_name);
  if ~ok
    error('reelcast_test:tempdir', 'cannot create %s: %s', dir_name, msg);
  end
  cleanup = onCleanup(@() remove_tree(dir_name));
end

function remove_tree(dir_name)
  if exist(dir_name, 'dir')
    old = confirm_recursive_rmdir(false);
    rmdir(dir_name, 's');
    confirm_recursive_rmdir(old);
  end
end
