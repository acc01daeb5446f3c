! Reference strings of the gfortran runtime for single edit descriptors.
! Each output line: format|kind|value|result  (kind: R real(8), I integer)
! Build and run:  gfortran -o /tmp/ed edit_descriptors.f90 && /tmp/ed > ../fixtures/cards/edit_descriptors.txt
program edit_descriptors
  implicit none
  character(len=16) :: rfmt(12) = [character(len=16) :: '(F10.5)', '(F8.3)', '(F5.2)', '(F4.3)', &
       '(F6.0)', '(E15.6)', '(E12.4)', '(1PE13.6)', '(1PE20.6)', '(E10.3)', '(2PE12.4)', '(F12.2)']
  character(len=16) :: ifmt(4) = [character(len=16) :: '(I5)', '(I3)', '(I10)', '(I1)']
  real(8) :: r(22) = [0d0, 1d0, -1d0, 12.5d0, -12.5d0, 0.5d0, 0.125d0, 0.0625d0, 3.14159265358979d0, &
       1d-5, 123456.789d0, -0.0004d0, 9.9999996d0, 0.99995d0, 1d100, 1d-100, 2.5d-12, -7.7777d7, &
       1234.5678d0, 0.0013d0, 99999.5d0, 5d-324]
  integer :: iv(8) = [0, 1, -1, 12, 123, 12345, 123456, -1234]
  integer :: i, k
  character(len=64) :: s
  do k = 1, size(rfmt)
    do i = 1, size(r) - 1
      write (s, rfmt(k)) r(i)
      write (*, '(A,A,ES25.17,A,A)') trim(rfmt(k)), '|R|', r(i), '|', trim(s)
    end do
  end do
  do k = 1, size(ifmt)
    do i = 1, size(iv)
      write (s, ifmt(k)) iv(i)
      write (*, '(A,A,I12,A,A)') trim(ifmt(k)), '|I|', iv(i), '|', trim(s)
    end do
  end do
end program edit_descriptors
