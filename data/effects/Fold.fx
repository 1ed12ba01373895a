Debut
  Nom "Fold"
  Commentaire "Wave-folding distortion"
  ActiviteDistorsion 2
  DebutDistorsion
    Puissance 40
    Gain 45
    Tone 60
  FinDistorsion
Fin
